// POSIX side of secure_folder.h: no access lists of Windows' kind, but symbolic links are seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/secure_folder.h"

namespace pi::os {

namespace {

namespace fs = std::filesystem;

fs::filesystem_error failure(const std::string& what, const fs::path& p, int err) {
    return fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

EntryFacts facts_of(int fd, const fs::path& p) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw failure("Cannot examine", p, errno);
    EntryFacts f;
    f.directory = S_ISDIR(st.st_mode);
    f.links = static_cast<std::uint32_t>(st.st_nlink);
    return f;
}

EntryFacts link_facts() {
    EntryFacts f;
    f.reparse_point = true;
    return f;
}

} // namespace

void EntryHold::reset() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Verdict secure_folder(const fs::path& dir, const std::function<Verdict(const EntryFacts&)>& judge) {
    if (::mkdir(dir.c_str(), 0755) == 0) return Verdict::trust;
    if (errno != EEXIST) throw failure("Cannot create folder", dir, errno);
    int fd = ::open(dir.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) return judge(link_facts());
    if (fd < 0) throw failure("Cannot open folder", dir, errno);
    EntryHold hold(fd);
    return judge(facts_of(fd, dir));
}

HeldEntry hold_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) return {EntryHold(), link_facts(), false};
    if (fd < 0) throw failure("Cannot open file", file, errno);
    EntryHold hold(fd);
    EntryFacts facts = facts_of(fd, file);
    return {std::move(hold), facts, created};
}

EntryFacts held_entry_facts(const EntryHold& hold, const fs::path& p) {
    return facts_of(static_cast<int>(hold.native()), p);
}

EntryHold hold_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw failure("Cannot open folder", dir, errno);
    return EntryHold(fd);
}

std::optional<fs::path> program_data_folder() { return std::nullopt; }

} // namespace pi::os
