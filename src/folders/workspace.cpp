#include "folders/workspace.h"

#include <string_view>
#include <system_error>

#include "folders/folder_trust.h"
#include "log/log.h"
#include "os/fs.h"
#include "os/os.h"

namespace pi::folders {

namespace {

constexpr std::string_view NAME_PREFIX = "velmor_printer_installer_";

std::string path_key(const std::filesystem::path& p) {
    return os::file_name_case_key(os::utf8(std::filesystem::path(p).make_preferred().lexically_normal()));
}

} // namespace

std::string judge_workspace(const os::HeldFacts& seen, const std::filesystem::path& dir) {
    if (seen.facts.reparse_point) return "it is a link (a junction, symbolic link or mount point)";
    if (!seen.facts.directory) return "it is not a folder";
    if (seen.facts.access_lists_kept && seen.facts.owner != os::ADMINISTRATORS_SID)
        return "it is owned by " + (seen.facts.owner.empty() ? std::string("no one") : seen.facts.owner) +
               ", not by Administrators";
    if (seen.final_path.empty()) return "the system does not say where it is";
    if (path_key(seen.final_path) != path_key(dir))
        return "the system places it at " + os::utf8(seen.final_path);
    return "";
}

Workspace create_workspace(const std::filesystem::path& parent) {
    return create_workspace(parent, [] { return os::random_name(8); });
}

Workspace create_workspace(const std::filesystem::path& parent,
                           const std::function<std::string()>& draw_suffix) {
    for (;;) {
        auto dir = std::filesystem::absolute(parent / os::u8path(std::string(NAME_PREFIX) + draw_suffix()));
        os::EntryHold hold;
        try {
            hold = os::create_held_folder(dir);
        } catch (const std::filesystem::filesystem_error& e) {
            // Never reuse a folder someone else may have made: draw again.
            if (e.code() != std::errc::file_exists) throw;
            continue;
        }
        if (auto problem = judge_workspace(os::examine_held(hold, dir), dir); !problem.empty()) {
            // Ours, new and empty wherever it ended up: removed through the hold, never by the path.
            os::remove_tree(dir, std::move(hold));
            throw UntrustedEntry("The temporary workspace " + os::utf8(dir) + " is not used: " + problem +
                                 ".");
        }
        return {dir, std::move(hold)};
    }
}

void cleanup(const std::filesystem::path& temp_dir, os::EntryHold hold) {
    try {
        os::remove_tree(temp_dir, std::move(hold));
        log::info("Cleaned up temp dir: " + os::utf8(temp_dir));
    } catch (const std::exception& e) {
        log::warning(std::string("Cleanup failed: ") + e.what());
    } catch (...) {
        log::warning("Cleanup failed: unknown failure");
    }
}

} // namespace pi::folders
