// The places on disk the program works in: the resource folder, the application data folder
// and the log file (open_places in places.h opens them in order).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/holds.h"
#include "os/os.h"

namespace pi::folders {

// A local time as "%Y%m%d_%H%M%S", as log files and support files are named.
std::string file_timestamp(const os::LocalTime& t);

// The path of a packaged file (mx_driver.zip, favicon.ico, BLK.jpg) in the resource folder,
// the folder of the running executable. Never fails; the file need not exist.
std::filesystem::path resource_path(const std::string& relative_path);

// What the application data folder and the log ask of the system; tests hand it fakes.
struct FolderSystem {
    using Judge = std::function<os::Verdict(const os::EntryFacts&)>;
    std::function<std::optional<std::string>(const std::string&)> get_env;
    std::function<std::filesystem::path()> temp_folder;
    // The system's own name for ProgramData; fakes that name the base by the environment alone
    // leave it empty.
    std::function<std::optional<std::filesystem::path>()> program_data = {};
    std::function<os::LocalTime()> local_time = os::local_time_now;
    std::function<os::Verdict(const std::filesystem::path&, const Judge&, const std::filesystem::path& aside)>
        secure_folder = os::secure_folder;
    std::function<os::HeldEntry(const std::filesystem::path&)> hold_file = os::hold_file;
    std::function<bool(os::EntryHold&, const std::filesystem::path&, const std::filesystem::path& aside)>
        move_aside = [](os::EntryHold& hold, const std::filesystem::path& file,
                        const std::filesystem::path& aside) { return os::move_aside(hold, file, aside); };
    std::function<std::optional<std::string>(const std::string& sid)> account_name = os::account_name;
    std::function<os::EntryHold(const std::filesystem::path&)> hold_folder = os::hold_folder;
    std::function<os::HeldFacts(const os::EntryHold&, const std::filesystem::path&)> examine_held =
        os::examine_held;
};

// The handles that keep the judged folders of the tree in place (Velmor, PrinterInstaller, Logs,
// SupportFiles, Temp), each taken right after its judgement and checked against it
// (judge_held_folder): while they are held no folder on a path the program uses can be renamed,
// removed or re-pointed. A folder that is not the one judged by then ends start-up
// (UntrustedEntry). Without a place to keep them (nullptr) they are let go once checked.
using FolderHolds = std::vector<os::EntryHold>;
FolderSystem real_folder_system();

// How often one entry of the tree is moved aside in one start before start-up gives up: each
// time something took its name again before ours was made.
inline constexpr int MOVES_ASIDE = 3;

// The application data folder, made or judged and returned. It is
// <ProgramData | LOCALAPPDATA | temp>/Velmor/PrinterInstaller, each of the two folders created
// with an access list of ours when missing, and judged (judge_app_folder) when it exists. What
// is not trusted is renamed to "<name>.untrusted-YYYYmmdd-HHMMSS" beside it (with random
// characters after that name when it is taken) and a new folder is made in its place.
// ProgramData is the system's known folder, the environment variable only where the system
// names none. Throws UntrustedEntry, carrying the cause, when a rename fails or the name is
// taken again MOVES_ASIDE times.
std::filesystem::path get_app_data_dir(const FolderSystem& system = real_folder_system(),
                                       FolderHolds* holds = nullptr);

// Logs below the application data folder, made and judged the same way; opens the log file
// Logs/install_YYYYmmdd_HHMMSS.log (never through a link, nor a file of someone else's: such a
// thing at its name is moved aside the same way) for appending and writes its first two
// records, then a WARNING for each entry moved aside and each repair made. Returns
// (application data folder, log file path).
std::pair<std::filesystem::path, std::filesystem::path>
setup_logging(const FolderSystem& system = real_folder_system(), FolderHolds* holds = nullptr);

// SupportFiles below the application data folder, made, judged and moved aside the same way
// (a WARNING for each move or repair); returns it.
std::filesystem::path create_support_dir(const std::filesystem::path& app_dir,
                                         const FolderSystem& system = real_folder_system(),
                                         FolderHolds* holds = nullptr);

// Temp below the application data folder, made and judged the same way; returns it. The
// temporary workspace goes there, where no one but administrators can change any folder on its
// path.
std::filesystem::path create_temp_root(const std::filesystem::path& app_dir,
                                       const FolderSystem& system = real_folder_system(),
                                       FolderHolds* holds = nullptr);

} // namespace pi::folders
