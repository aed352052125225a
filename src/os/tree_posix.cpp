// POSIX side of holds.h for the program's own trees: the walk goes by descriptor (openat, unlinkat), never
// through a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "os/holds.h"
#include "os/os.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

bool list(int dirfd, std::vector<std::string>& out) {
    int fd = ::dup(dirfd);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    ::rewinddir(d);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    bool complete = errno == 0;
    ::closedir(d);
    return complete;
}

bool remove_below(int dirfd) {
    std::vector<std::string> names;
    bool all = list(dirfd, names);
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                all = false;
                continue;
            }
            if (!remove_below(fd)) all = false;
            ::close(fd);
        }
        if (::unlinkat(dirfd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) all = false;
    }
    return all;
}

bool same_entry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void create_private_directory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0)
        throw fs::filesystem_error("Cannot create folder", dir,
                                   std::error_code(errno, std::generic_category()));
}

EntryHold create_held_folder(const fs::path& dir) {
    create_private_directory(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("Cannot open folder", dir,
                                   std::error_code(errno, std::generic_category()));
    return EntryHold(fd);
}

HeldFacts examine_held(const EntryHold& hold, const fs::path& dir) {
    HeldFacts f{held_entry_facts(hold, dir), {}};
    std::error_code ec;
    f.final_path = fs::read_symlink("/proc/self/fd/" + std::to_string(hold.get()), ec);
    return f;
}

bool remove_tree(const fs::path& dir, EntryHold hold, const std::function<void()>& once_let_go) {
    try {
        EntryHold opened;
        if (!hold) {
            struct stat st {};
            if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
            // A link in the folder's place is removed itself.
            if (!S_ISDIR(st.st_mode)) return ::unlink(dir.c_str()) == 0;
            opened = EntryHold(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        const EntryHold& h = hold ? hold : opened;
        struct stat held {};
        if (!h || ::fstat(h.get(), &held) != 0) return false;
        bool all = remove_below(h.get());
        if (once_let_go) once_let_go();
        // Only the folder held, not one put in its place since.
        struct stat at {};
        if (::lstat(dir.c_str(), &at) != 0 || !same_entry(at, held)) return false;
        return ::rmdir(dir.c_str()) == 0 && all;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pi::os
