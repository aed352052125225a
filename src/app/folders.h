// The places on disk the program works in: the resource folder, the application data folder
// and the log file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pi::os {
struct LocalTime;
}

namespace pi::app {

// A local time as "%Y%m%d_%H%M%S", as log files and support files are named.
std::string file_timestamp(const os::LocalTime& t);

// The path of a packaged file (mx_driver.zip, favicon.ico, BLK.jpg) in the resource folder,
// the folder of the running executable. Never fails; the file need not exist.
std::filesystem::path resource_path(const std::string& relative_path);

// What get_app_data_dir asks of the system; tests hand it fakes.
struct FolderSystem {
    std::function<std::optional<std::string>(const std::string&)> get_env;
    std::function<std::filesystem::path()> temp_folder;
};
FolderSystem real_folder_system();

// <ProgramData | LOCALAPPDATA | temp>/Velmor/PrinterInstaller, created when missing.
std::filesystem::path get_app_data_dir(const FolderSystem& system = real_folder_system());

// Opens the log file Logs/install_YYYYmmdd_HHMMSS.log for appending and writes its first two
// records. Returns (application data folder, log file path).
std::pair<std::filesystem::path, std::filesystem::path>
setup_logging(const FolderSystem& system = real_folder_system());

} // namespace pi::app
