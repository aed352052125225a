// The places one start of the program works in, opened in one order by the window and by the
// native run alike.
#pragma once

#include <filesystem>

#include "folders/folders.h"
#include "folders/workspace.h"

namespace pi::folders {

// What a start has opened: the application data folder, the log file (now the log's output),
// SupportFiles, and the workspace with the hold that keeps it in place until cleanup.
struct Places {
    std::filesystem::path app_dir, log_file, support_dir;
    Workspace workspace;
    FolderHolds holds; // the folders above the workspace, kept in place while the program runs
};

// Opens the log first (setup_logging), so that every later step is logged, then SupportFiles,
// then a new workspace in Temp. Failures escape: the program has nowhere to work without them.
Places open_places(const FolderSystem& system = real_folder_system());

} // namespace pi::folders
