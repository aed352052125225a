// The private temporary workspace: velmor_printer_installer_XXXXXXXX in the temp folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pi::app {

// Creates a new workspace with access for the current user only; draws a new name when one exists.
std::filesystem::path create_workspace(const std::filesystem::path& temp_folder);
// The same with the eight name characters drawn by `draw_suffix` (tests).
std::filesystem::path create_workspace(const std::filesystem::path& temp_folder,
                                       const std::function<std::string()>& draw_suffix);

// Removes the workspace, passing over what cannot be removed; logs "Cleaned up temp dir: %s".
// Never fails.
void cleanup(const std::filesystem::path& temp_dir);

} // namespace pi::app
