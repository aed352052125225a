// What the elevated program does after the elevation gate.
#pragma once

#include <filesystem>

#include "folders/folders.h"

namespace pi::main {

// Where the run works; tests point it at folders of their own.
struct RunPlaces {
    folders::FolderSystem folders;
    std::filesystem::path driver_zip;
};
RunPlaces real_run_places();

// Opens the places (folders::open_places), prepares the drivers, logs the outcome and removes
// the workspace. Failures to open the places escape; returns the exit status.
int run_elevated(const RunPlaces& places = real_run_places());

} // namespace pi::main
