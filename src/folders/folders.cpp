#include "folders/folders.h"

#include <exception>
#include <system_error>
#include <vector>

#include "base/version.h"
#include "folders/folder_trust.h"
#include "log/log.h"
#include "os/os.h"

namespace pi::folders {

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

std::string refusal(const std::string& kind, const std::filesystem::path& entry, const std::string& problem) {
    return "The " + kind + " " + os::utf8(entry) + " is not used: " + problem + "." + ADVICE;
}

std::string moved_note(const std::string& kind, const std::filesystem::path& entry,
                       const std::filesystem::path& aside, const std::string& problem) {
    return "The " + kind + " " + os::utf8(entry) + " was not used: " + problem + ". It was moved aside to " +
           os::utf8(aside) + " for an administrator to look at, and a new one was made in its place.";
}

// Beside the entry, in its own parent. A later attempt adds characters nobody can guess: the
// plain name may be taken, by our own earlier move or by someone who saw it coming.
std::filesystem::path aside_path(const std::filesystem::path& entry, const os::LocalTime& t, int attempt) {
    std::string stamp = file_timestamp(t);
    stamp[8] = '-';
    std::string name = os::utf8(entry.filename()) + ".untrusted-" + stamp;
    if (attempt > 0) name += "-" + os::random_name(6);
    return entry.parent_path() / os::u8path(name);
}

bool aside_taken(const std::filesystem::filesystem_error& e) { return e.code() == std::errc::file_exists; }

// Makes or judges one folder of the tree, moving aside what is not trusted. Adds what was done
// (moves, repairs) to `notes` for the log.
void secure(const std::filesystem::path& dir, const FolderSystem& system, std::vector<std::string>& notes) {
    const os::LocalTime now = system.local_time();
    std::vector<std::string> moves;
    for (int attempt = 0;; ++attempt) {
        std::string problem;
        bool moving = false;
        auto judge = [&](const os::EntryFacts& facts) {
            Judgement j = judge_app_folder(facts, system.account_name);
            problem = j.problem;
            moving = j.verdict == os::Verdict::move_aside;
            if (moving && attempt == MOVES_ASIDE) throw UntrustedEntry(refusal("folder", dir, problem));
            return j.verdict;
        };
        const auto aside = aside_path(dir, now, attempt);
        os::Verdict verdict;
        try {
            verdict = system.secure_folder(dir, judge, aside);
        } catch (const std::filesystem::filesystem_error& e) {
            if (!moving) throw;
            if (aside_taken(e)) continue;
            std::throw_with_nested(UntrustedEntry(refusal("folder", dir, problem)));
        }
        if (verdict == os::Verdict::move_aside) {
            moves.push_back(moved_note("folder", dir, aside, problem));
            continue;
        }
        notes.insert(notes.end(), moves.begin(), moves.end());
        if (verdict == os::Verdict::repair)
            notes.push_back("Reset the access list of " + os::utf8(dir) + ": " + problem);
        return;
    }
}

// Makes or judges one folder of the tree (secure), then holds it and looks again through the
// hold: between the judgement and the hold it may have been swapped for something else. It must
// be where the system places its parent (`parent_at`), followed by its name. Returns that place.
std::filesystem::path secure_and_hold(const std::filesystem::path& dir,
                                      const std::filesystem::path& parent_at, const FolderSystem& system,
                                      std::vector<std::string>& notes, FolderHolds* holds) {
    secure(dir, system, notes);
    os::EntryHold hold;
    try {
        hold = system.hold_folder(dir);
    } catch (const std::filesystem::filesystem_error&) {
        // Natively a link in its place does not open as a folder at all.
        std::throw_with_nested(
            UntrustedEntry(refusal("folder", dir, "it could not be opened again right after it was judged")));
    }
    os::HeldFacts seen = system.examine_held(hold, dir);
    if (auto problem = judge_held_folder(seen, parent_at / dir.filename()); !problem.empty())
        throw UntrustedEntry(refusal("folder", dir, problem));
    if (holds) holds->push_back(std::move(hold));
    return seen.final_path;
}

// Where the system places a folder of the tree that is held already.
std::filesystem::path place_of(const std::filesystem::path& dir, const FolderSystem& system) {
    return system.examine_held(system.hold_folder(dir), dir).final_path;
}

// Opens and holds the log file, moving aside what is at its name and not ours.
os::HeldEntry hold_log_file(const std::filesystem::path& file, const FolderSystem& system,
                            std::vector<std::string>& notes) {
    const os::LocalTime now = system.local_time();
    for (int attempt = 0;; ++attempt) {
        os::HeldEntry held = system.hold_file(file);
        std::string problem = judge_log_file(held.facts, held.created, system.account_name);
        if (problem.empty()) return held;
        if (attempt == MOVES_ASIDE) throw UntrustedEntry(refusal("log file", file, problem));
        const auto aside = aside_path(file, now, attempt);
        try {
            // False: something else took the name after it was judged; it is judged in turn.
            if (system.move_aside(held.hold, file, aside))
                notes.push_back(moved_note("log file", file, aside, problem));
        } catch (const std::filesystem::filesystem_error& e) {
            if (aside_taken(e)) continue;
            std::throw_with_nested(UntrustedEntry(refusal("log file", file, problem)));
        }
    }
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
std::filesystem::path secure_app_dir(const FolderSystem& system, std::vector<std::string>& notes,
                                     FolderHolds* holds) {
    auto base = base_folder(system);
    // The base is the system's (or the user's) folder, not ours to judge; it need not exist yet.
    std::filesystem::create_directories(base);
    // The base may lead elsewhere (a link of the system's or the user's): the tree is where it leads.
    std::error_code ec;
    auto at = std::filesystem::canonical(base, ec);
    if (ec) at = std::filesystem::absolute(base);
    auto dir = base;
    for (const char* name : {"Velmor", "PrinterInstaller"}) {
        dir /= name;
        at = secure_and_hold(dir, at, system, notes, holds);
    }
    return dir;
}

} // namespace

std::string file_timestamp(const os::LocalTime& t) { return os::format_time(t, "%Y%m%d_%H%M%S"); }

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

std::filesystem::path get_app_data_dir(const FolderSystem& system, FolderHolds* holds) {
    std::vector<std::string> notes;
    return secure_app_dir(system, notes, holds);
}

std::pair<std::filesystem::path, std::filesystem::path> setup_logging(const FolderSystem& system,
                                                                      FolderHolds* holds) {
    std::vector<std::string> notes;
    // Held until the log file is open even without a place to keep the holds: the file is
    // judged and opened in the folder judged.
    FolderHolds until_open;
    if (!holds) holds = &until_open;
    auto app_dir = secure_app_dir(system, notes, holds);
    auto logs = app_dir / "Logs";
    secure_and_hold(logs, place_of(app_dir, system), system, notes, holds);
    auto log_file =
        std::filesystem::absolute(logs / ("install_" + file_timestamp(system.local_time()) + ".log"));
    // Held without delete sharing until the log has opened it, so the file judged is the file written.
    os::HeldEntry held = hold_log_file(log_file, system, notes);
    log::open(log_file);
    log::info("Installer started");
    log::info(std::string("App version: ") + APP_VERSION);
    for (const auto& note : notes)
        log::warning(note);
    return {app_dir, log_file};
}

namespace {

// A folder of the tree made after the log is open: what was moved aside is logged at once.
std::filesystem::path create_logged_subfolder(const std::filesystem::path& app_dir, const char* name,
                                              const FolderSystem& system, FolderHolds* holds) {
    auto dir = app_dir / name;
    std::vector<std::string> notes;
    try {
        secure_and_hold(dir, place_of(app_dir, system), system, notes, holds);
    } catch (...) {
        for (const auto& note : notes)
            log::warning(note);
        throw;
    }
    for (const auto& note : notes)
        log::warning(note);
    return dir;
}

} // namespace

std::filesystem::path create_support_dir(const std::filesystem::path& app_dir, const FolderSystem& system,
                                         FolderHolds* holds) {
    return create_logged_subfolder(app_dir, "SupportFiles", system, holds);
}

std::filesystem::path create_temp_root(const std::filesystem::path& app_dir, const FolderSystem& system,
                                       FolderHolds* holds) {
    return create_logged_subfolder(app_dir, "Temp", system, holds);
}

} // namespace pi::folders
