// The standard save-file dialog (the common item dialog).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

#include "ui/window.h"

namespace pi::ui::win32 {

// Modal over `owner`; nullopt when the user cancels. Needs COM on the calling thread. Throws
// std::system_error when the dialog cannot be shown.
std::optional<std::filesystem::path> show_save_dialog(HWND owner, const SaveFileRequest& request);

} // namespace pi::ui::win32
