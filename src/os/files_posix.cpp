// POSIX side of files.h: pwrite and pread, which name their offsets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/files.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {
// Creates new files and moves bytes at offsets the caller gives. A NewFile is created, filled
// through write_at and closed; reader() derives a PositionedReader from its open descriptor, while
// the public path constructor opens an existing file. Errors become filesystem_error, with errno
// passed by value so that building the exception cannot change it.
[[noreturn]] void throw_errno(const char* what, const fs::path& file, int err) {
    throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}
} // namespace

// O_EXCL fails on a link at the name as on anything else; O_NOFOLLOW says so once more.
std::optional<NewFile> NewFile::create(const fs::path& file) {
    // Read access is needed too: reader() duplicates this descriptor, and a duplicate keeps the
    // access mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw_errno("cannot create file", file, errno);
    }
    return NewFile(file, fd);
}

void NewFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    // pwrite may take fewer bytes than asked: if 10 bytes at offset 100 yield 4, the next turn
    // writes 6 at 104.
    while (n > 0) {
        ssize_t done = ::pwrite(handle_.get(), p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        // A return of zero sets no errno, so EIO is reported instead of retrying without progress.
        if (done <= 0) throw_errno("cannot write file", file_, done < 0 ? errno : EIO);
        p += done;
        offset += static_cast<std::uint64_t>(done);
        n -= static_cast<std::size_t>(done);
    }
}

FileId NewFile::id() const {
    struct stat st {};
    if (::fstat(handle_.get(), &st) != 0) throw_errno("cannot read file identity", file_, errno);
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void NewFile::close() {
    // The descriptor is given up before the result is known, so a throw here does not leave it to
    // be closed a second time.
    if (::close(handle_.release()) != 0) throw_errno("cannot write file", file_, errno);
}

PositionedReader::PositionedReader(const fs::path& file) : file_(file) {
    handle_.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle_) throw_errno("cannot open file for reading", file, errno);
}

std::uint64_t PositionedReader::size() const {
    struct stat st {};
    if (::fstat(handle_.get(), &st) != 0) throw_errno("cannot read file", file_, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t PositionedReader::read_at(std::uint64_t offset, unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(handle_.get(), dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot read file", file_, errno);
        }
        // End of file gives a short count, not an error: 20 bytes asked at offset 90 of a 100-byte
        // file return 10.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

PositionedReader NewFile::reader() const {
    // The duplicate shares the writer's file position, which pread neither uses nor moves. No path
    // is looked up, so a rename cannot lead to another file.
    int fd = ::fcntl(handle_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw_errno("cannot open file for reading", file_, errno);
    return PositionedReader(file_, FileHandle(fd));
}

} // namespace pi::os
