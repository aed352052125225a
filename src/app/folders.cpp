#include "app/folders.h"

#include "app/log.h"
#include "app/version.h"
#include "os/os.h"

namespace pi::app {

namespace {

std::filesystem::path resource_folder() {
    try {
        return os::executable_path().parent_path();
    } catch (const std::exception&) {
        return std::filesystem::current_path();
    }
}

bool usable(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

std::string file_timestamp(const os::LocalTime& t) {
    auto two = [](std::string& out, int v) {
        out += static_cast<char>('0' + (v / 10) % 10);
        out += static_cast<char>('0' + v % 10);
    };
    std::string s = std::to_string(t.year);
    two(s, t.month);
    two(s, t.day);
    s += '_';
    two(s, t.hour);
    two(s, t.minute);
    two(s, t.second);
    return s;
}

std::filesystem::path resource_path(const std::string& relative_path) {
    // Fixed for the whole run, even if the working folder changes.
    static const std::filesystem::path folder = resource_folder();
    return folder / os::u8path(relative_path);
}

FolderSystem real_folder_system() {
    return {[](const std::string& name) { return os::get_env(name); }, [] { return os::temp_folder(); }};
}

std::filesystem::path get_app_data_dir(const FolderSystem& system) {
    std::filesystem::path base;
    if (auto program_data = system.get_env("ProgramData"); usable(program_data))
        base = os::u8path(*program_data);
    else if (auto local = system.get_env("LOCALAPPDATA"); usable(local))
        base = os::u8path(*local);
    else
        base = system.temp_folder();
    auto dir = base / "Velmor" / "PrinterInstaller";
    std::filesystem::create_directories(dir);
    return dir;
}

std::pair<std::filesystem::path, std::filesystem::path> setup_logging(const FolderSystem& system) {
    auto app_dir = get_app_data_dir(system);
    auto logs = app_dir / "Logs";
    std::filesystem::create_directories(logs);
    auto log_file =
        std::filesystem::absolute(logs / ("install_" + file_timestamp(os::local_time_now()) + ".log"));
    log::open(log_file);
    log::info("Installer started");
    log::info(std::string("App version: ") + APP_VERSION);
    return {app_dir, log_file};
}

} // namespace pi::app
