#include "app/workspace.h"

#include <string_view>
#include <system_error>

#include "log/log.h"
#include "os/os.h"

namespace pi::app {

namespace {

constexpr std::string_view NAME_PREFIX = "velmor_printer_installer_";

// Bottom-up removal that passes over every entry it cannot remove; the folders above such an
// entry stay because they are not empty.
void remove_what_can_be_removed(const std::filesystem::path& p) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(p, ec);
    if (ec) return;
    if (std::filesystem::is_directory(status)) {
        std::filesystem::directory_iterator it(p, ec);
        for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec))
            remove_what_can_be_removed(it->path());
    }
    std::filesystem::remove(p, ec);
}

} // namespace

Workspace create_workspace(const std::filesystem::path& temp_folder) {
    return create_workspace(temp_folder, [] { return os::random_name(8); });
}

Workspace create_workspace(const std::filesystem::path& temp_folder,
                           const std::function<std::string()>& draw_suffix) {
    for (;;) {
        auto dir =
            std::filesystem::absolute(temp_folder / os::u8path(std::string(NAME_PREFIX) + draw_suffix()));
        try {
            os::create_private_directory(dir);
        } catch (const std::filesystem::filesystem_error& e) {
            // Never reuse a folder someone else may have made: draw again.
            if (e.code() != std::errc::file_exists) throw;
            continue;
        }
        try {
            return {dir, os::hold_folder(dir)};
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove(dir, ec);
            throw;
        }
    }
}

void cleanup(const std::filesystem::path& temp_dir, os::EntryHold hold) {
    try {
        hold.reset();
        remove_what_can_be_removed(temp_dir);
        log::info("Cleaned up temp dir: " + os::utf8(temp_dir));
    } catch (const std::exception& e) {
        log::warning(std::string("Cleanup failed: ") + e.what());
    } catch (...) {
        log::warning("Cleanup failed: unknown failure");
    }
}

} // namespace pi::app
