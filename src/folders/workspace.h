// The private temporary workspace: velmor_printer_installer_XXXXXXXX in the application data
// tree's Temp folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "os/holds.h"

namespace pi::folders {

// The workspace folder and the handle that keeps it in place from creation to removal. It lies
// in the application data tree, which only administrators can change, so no folder above it can
// be swapped or re-pointed either (the user's temporary folder is the user's to re-point).
struct Workspace {
    std::filesystem::path dir;
    os::EntryHold hold;
};

// Creates a new workspace open to the elevated program only in `parent` (create_temp_root), and
// holds it; draws a new name when one exists. Throws UntrustedEntry when the folder made is not
// the one named (judge_workspace).
Workspace create_workspace(const std::filesystem::path& parent);
// The same with the eight name characters drawn by `draw_suffix` (tests).
Workspace create_workspace(const std::filesystem::path& parent,
                           const std::function<std::string()>& draw_suffix);

// What is wrong with a workspace just made, as its handle shows it, or "" when nothing is: it
// must be a folder, not a link, owned by Administrators (where the system keeps owners), and at
// the path `dir` that the log names.
std::string judge_workspace(const os::HeldFacts& seen, const std::filesystem::path& dir);

// Removes the workspace through its hold (os::remove_tree), passing over what cannot be removed;
// logs "Cleaned up temp dir: %s". Never fails.
void cleanup(const std::filesystem::path& temp_dir, os::EntryHold hold = {});

} // namespace pi::folders
