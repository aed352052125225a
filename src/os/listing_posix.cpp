/*
 * Reads a folder with readdir and sorts its entries into links, folders and files, and checks a
 * single name with lstat. The kind comes from the listing where it gives one, otherwise from
 * fstatat through kind_of_mode. Links are classed as links, even when they lead to a folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "os/listing.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {
EntryKind kind_of_mode(mode_t mode) {
    // Sockets, devices and FIFOs fall through to file.
    if (S_ISLNK(mode)) return EntryKind::link;
    return S_ISDIR(mode) ? EntryKind::folder : EntryKind::file;
}
} // namespace

std::vector<ListedEntry> list_folder(const fs::path& dir, std::error_code& ec) {
    ec.clear();
    std::vector<ListedEntry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        ec = std::error_code(errno, std::generic_category());
        return entries;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) {
                ec = std::error_code(errno, std::generic_category());
                // Entries read before the failure are dropped, so a partial listing cannot pass
                // for a whole one.
                entries.clear();
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        EntryKind kind = EntryKind::file;
        if (e->d_type == DT_DIR)
            kind = EntryKind::folder;
        else if (e->d_type == DT_LNK)
            kind = EntryKind::link;
        else if (e->d_type == DT_UNKNOWN) {
            // Some file systems give no type in the listing: ask, without following.
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone
            kind = kind_of_mode(st.st_mode);
        }
        entries.push_back({fs::path(e->d_name), kind});
    }
    ::closedir(d);
    return entries;
}

std::optional<fs::path> stored_name(const fs::path& path) {
    struct stat st {};
    // lstat finds a dangling link too, so its name is still answered.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return path.filename();
}

} // namespace pi::os
