// POSIX side of fs.h: lstat and unlinkat, which never follow a link at the last name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "os/fs.h"

namespace pi::os {

namespace fs = std::filesystem;

// Classifies, identifies, lists, removes and renames directory entries, keeping no state between
// calls. entry_kind and list_folder sort alike: links and folders are told apart, and whatever
// remains, sockets and devices included, counts as a file. Failures come back through `ec` or an
// empty optional, except that replace_file throws.
EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
    ec.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOENT and ENOTDIR mean nothing is at the name, so `ec` stays clear; another error also
        // returns none, and only `ec` tells the two cases apart.
        if (errno != ENOENT && errno != ENOTDIR) ec = std::error_code(errno, std::generic_category());
        return EntryKind::none;
    }
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::file;
}

std::optional<FileId> file_id_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void remove_entry(const fs::path& path, std::error_code& ec) {
    ec.clear();
    struct stat st {};
    // unlinkat removes a folder only with AT_REMOVEDIR. When lstat fails the flag stays off, and
    // unlinkat then reports the error itself.
    bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (::unlinkat(AT_FDCWD, path.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
        ec = std::error_code(errno, std::generic_category());
}

// rename does not copy, so two paths on different file systems fail with EXDEV and end in the
// exception.
void replace_file(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw fs::filesystem_error("cannot move file into place", from, to,
                                   std::error_code(errno, std::generic_category()));
}

std::string file_name_case_key(std::string_view utf8) { return std::string(utf8); }

namespace {
EntryKind listed_kind_of_mode(mode_t mode) {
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
        // readdir returns null both at the end and on failure; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) {
                ec = std::error_code(errno, std::generic_category());
                // A partial listing is dropped, so a caller cannot take it for the whole folder.
                entries.clear();
            }
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Types not tested below, such as DT_REG or DT_FIFO, keep this value.
        EntryKind kind = EntryKind::file;
        if (e->d_type == DT_DIR)
            kind = EntryKind::folder;
        else if (e->d_type == DT_LNK)
            kind = EntryKind::link;
        else if (e->d_type == DT_UNKNOWN) {
            // Some file systems give no type in the listing: ask, without following.
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone
            kind = listed_kind_of_mode(st.st_mode);
        }
        // The name is copied into a path because the next readdir may overwrite `*e`.
        entries.push_back({fs::path(e->d_name), kind});
    }
    ::closedir(d);
    return entries;
}

std::optional<fs::path> stored_name(const fs::path& path) {
    // The lstat only proves that something is there; the result is the last component of the path
    // as given.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return path.filename();
}

} // namespace pi::os
