// POSIX side of holds.h for judged folders, held files, moving aside and account names: no access lists of
// Windows' kind, but symbolic links are seen. POSIX renames by name, not by handle: this side stands in for
// the tests.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/holds.h"

namespace pi::os {

namespace {

namespace fs = std::filesystem;

fs::filesystem_error failure(const std::string& what, const fs::path& p, int err) {
    return fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Links stays the only other fact worth filling in: reparse_point remains false because callers
// open with O_NOFOLLOW, so a descriptor never stands for a link.
EntryFacts facts_of(int fd, const fs::path& p) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw failure("Cannot examine", p, errno);
    EntryFacts f;
    f.directory = S_ISDIR(st.st_mode);
    f.links = static_cast<std::uint32_t>(st.st_nlink);
    return f;
}

// rename(2) never follows a link at either name; RENAME_NOREPLACE keeps what is at `aside`.
void rename_aside(const fs::path& from, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
        throw failure("Cannot move aside", from, errno);
}

// Used when open fails with ELOOP: there is then no descriptor for facts_of to examine.
EntryFacts link_facts() {
    EntryFacts f;
    f.reparse_point = true;
    return f;
}

} // namespace

Verdict secure_folder(const fs::path& dir, const std::function<Verdict(const EntryFacts&)>& judge,
                      const fs::path& aside) {
    // A folder made here skips the judge. EEXIST covers whatever holds the name, even a dangling
    // link.
    if (::mkdir(dir.c_str(), 0755) == 0) return Verdict::trust;
    if (errno != EEXIST) throw failure("Cannot create folder", dir, errno);
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO is at the name.
    int fd = ::open(dir.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ELOOP) throw failure("Cannot open folder", dir, errno);
    EntryHold hold(fd);
    Verdict verdict = judge(fd < 0 ? link_facts() : facts_of(fd, dir));
    if (verdict == Verdict::move_aside) rename_aside(dir, aside);
    // On repair nothing is changed on this side; the verdict is only handed back.
    return verdict;
}

HeldEntry hold_file(const fs::path& file) {
    // O_EXCL makes success proof that the file is new. Only EEXIST leads to the second open, which
    // cannot create, so a file that vanishes in between ends in the throw.
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A link is answered with an empty hold, which move_aside takes as nothing to compare.
    if (fd < 0 && errno == ELOOP) return {EntryHold(), link_facts(), false};
    if (fd < 0) throw failure("Cannot open file", file, errno);
    EntryHold hold(fd);
    EntryFacts facts = facts_of(fd, file);
    return {std::move(hold), facts, created};
}

EntryFacts held_entry_facts(const EntryHold& hold, const fs::path& p) { return facts_of(hold.get(), p); }

bool move_aside(EntryHold& hold, const fs::path& file, const fs::path& aside,
                const std::function<void()>& once_let_go) {
    if (hold) {
        if (once_let_go) once_let_go();
        struct stat held {
        }, now{};
        // Device and inode together identify the entry. The hold is still open, so its inode
        // number cannot have passed to a new file, and lstat compares a link at the name as
        // itself.
        bool same = ::fstat(hold.get(), &held) == 0 && ::lstat(file.c_str(), &now) == 0 &&
                    held.st_dev == now.st_dev && held.st_ino == now.st_ino;
        if (!same) return false;
    }
    rename_aside(file, aside);
    // Reached only after the rename: on a throw or a false answer the caller still has its hold.
    hold.reset();
    return true;
}

EntryHold hold_folder(const fs::path& dir) {
    // O_DIRECTORY makes anything but a folder fail here.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw failure("Cannot open folder", dir, errno);
    return EntryHold(fd);
}

std::optional<std::string> account_name(const std::string&) { return std::nullopt; }

} // namespace pi::os
