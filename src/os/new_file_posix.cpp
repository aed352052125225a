#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/new_file.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void throw_errno(const char* what, const fs::path& file, int err) {
    throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}
} // namespace

// O_EXCL fails on a link at the name as on anything else; O_NOFOLLOW says so once more.
std::optional<NewFile> NewFile::create(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw_errno("cannot create file", file, errno);
    }
    return NewFile(file, fd);
}

void NewFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t done = ::pwrite(static_cast<int>(handle_.get()), p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw_errno("cannot write file", file_, done < 0 ? errno : EIO);
        p += done;
        offset += static_cast<std::uint64_t>(done);
        n -= static_cast<std::size_t>(done);
    }
}

FileId NewFile::id() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_.get()), &st) != 0)
        throw_errno("cannot read file identity", file_, errno);
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileId> file_id_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

PositionedReader NewFile::reader() const {
    int fd = ::fcntl(static_cast<int>(handle_.get()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw_errno("cannot open file for reading", file_, errno);
    return PositionedReader(file_, FileHandle(fd));
}

void NewFile::close() {
    int fd = static_cast<int>(handle_.release());
    if (::close(fd) != 0) throw_errno("cannot write file", file_, errno);
}

} // namespace pi::os
