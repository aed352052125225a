// The private temporary workspace: velmor_printer_installer_XXXXXXXX in the temp folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "os/secure_folder.h"

namespace pi::app {

// The workspace folder and the handle that keeps it in place. The temporary folder's owner (the
// user, and so the user's programs that are not elevated) may rename or remove a child folder
// there whatever its access list says, unless it is open without delete sharing.
struct Workspace {
    std::filesystem::path dir;
    os::EntryHold hold;
};

// Creates a new workspace open to the elevated program only, and holds it; draws a new name
// when one exists.
Workspace create_workspace(const std::filesystem::path& temp_folder);
// The same with the eight name characters drawn by `draw_suffix` (tests).
Workspace create_workspace(const std::filesystem::path& temp_folder,
                           const std::function<std::string()>& draw_suffix);

// Lets go of the workspace's hold (a held folder cannot be removed), then removes it, passing
// over what cannot be removed; logs "Cleaned up temp dir: %s". Never fails.
void cleanup(const std::filesystem::path& temp_dir, os::EntryHold hold = {});

} // namespace pi::app
