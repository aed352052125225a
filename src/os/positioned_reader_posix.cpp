#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/positioned_reader.h"

namespace pi::os {

namespace {
int fd_of(const FileHandle& handle) { return handle.get(); }

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}
} // namespace

PositionedReader::PositionedReader(const std::filesystem::path& file) : file_(file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open file for reading", file);
    handle_.reset(fd);
}

std::uint64_t PositionedReader::size() const {
    struct stat st {};
    if (::fstat(fd_of(handle_), &st) != 0) throw_errno("cannot read file", file_);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t PositionedReader::read_at(std::uint64_t offset, unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_of(handle_), dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot read file", file_);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace pi::os
