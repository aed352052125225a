#include "app/folders.h"

#include <vector>

#include "app/folder_trust.h"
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

constexpr const char* ADVICE =
    " An administrator should look at it and remove it, then start the installer again.";

// Makes or judges one folder of the tree. Returns the repair made, if any, for the log.
std::string secure(const std::filesystem::path& dir, const FolderSystem& system) {
    std::string problem;
    os::Verdict verdict = system.secure_folder(dir, [&](const os::EntryFacts& facts) {
        Judgement j = judge_app_folder(facts);
        problem = j.problem;
        return j.verdict;
    });
    if (verdict == os::Verdict::refuse)
        throw UntrustedEntry("The folder " + os::utf8(dir) + " is not used: " + problem + "." + ADVICE);
    if (verdict == os::Verdict::repair) return "Reset the access list of " + os::utf8(dir) + ": " + problem;
    return "";
}

std::filesystem::path base_folder(const FolderSystem& system) {
    if (system.program_data)
        if (auto known = system.program_data(); known && !known->empty()) return *known;
    if (auto program_data = system.get_env("ProgramData"); usable(program_data))
        return os::u8path(*program_data);
    if (auto local = system.get_env("LOCALAPPDATA"); usable(local)) return os::u8path(*local);
    return system.temp_folder();
}

// The folders of the tree from the base down, each judged before anything below it is touched.
std::filesystem::path secure_app_dir(const FolderSystem& system, std::vector<std::string>& repairs) {
    auto base = base_folder(system);
    // The base is the system's (or the user's) folder, not ours to judge; it need not exist yet.
    std::filesystem::create_directories(base);
    auto dir = base;
    for (const char* name : {"Velmor", "PrinterInstaller"}) {
        dir /= name;
        if (auto repair = secure(dir, system); !repair.empty()) repairs.push_back(repair);
    }
    return dir;
}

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
    FolderSystem s;
    s.get_env = [](const std::string& name) { return os::get_env(name); };
    s.temp_folder = [] { return os::temp_folder(); };
    s.program_data = [] { return os::program_data_folder(); };
    return s;
}

std::filesystem::path get_app_data_dir(const FolderSystem& system) {
    std::vector<std::string> repairs;
    return secure_app_dir(system, repairs);
}

std::pair<std::filesystem::path, std::filesystem::path> setup_logging(const FolderSystem& system) {
    std::vector<std::string> repairs;
    auto app_dir = secure_app_dir(system, repairs);
    auto logs = app_dir / "Logs";
    if (auto repair = secure(logs, system); !repair.empty()) repairs.push_back(repair);
    auto log_file =
        std::filesystem::absolute(logs / ("install_" + file_timestamp(system.local_time()) + ".log"));
    // Held without delete sharing until the log has opened it, so the file judged is the file written.
    os::HeldEntry held = system.hold_file(log_file);
    if (auto problem = judge_log_file(held.facts, held.created); !problem.empty())
        throw UntrustedEntry("The log file " + os::utf8(log_file) + " is not used: " + problem + "." +
                             ADVICE);
    log::open(log_file);
    log::info("Installer started");
    log::info(std::string("App version: ") + APP_VERSION);
    for (const auto& repair : repairs)
        log::warning(repair);
    return {app_dir, log_file};
}

std::filesystem::path create_support_dir(const std::filesystem::path& app_dir, const FolderSystem& system) {
    auto dir = app_dir / "SupportFiles";
    if (auto repair = secure(dir, system); !repair.empty()) log::warning(repair);
    return dir;
}

std::filesystem::path create_temp_root(const std::filesystem::path& app_dir, const FolderSystem& system) {
    auto dir = app_dir / "Temp";
    if (auto repair = secure(dir, system); !repair.empty()) log::warning(repair);
    return dir;
}

} // namespace pi::app
