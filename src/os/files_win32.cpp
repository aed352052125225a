// Windows side of files.h. Every read and write names its offset, so the handle's own file
// position is never relied on.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "os/entry_win32.h"
#include "os/files.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

// The reason is the code's own message, as on POSIX.
[[noreturn]] void throw_file_error(const char* what, DWORD err, const fs::path& file) {
    throw fs::filesystem_error(what, file, fs_code(err));
}

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

// One call moves at most 1 GiB, well inside a DWORD.
DWORD chunk(std::size_t n) { return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)); }

} // namespace

// CREATE_NEW fails on anything at the name, a reparse point included, and so never opens a
// file planted there; FILE_FLAG_OPEN_REPARSE_POINT keeps it from being followed all the same.
// No security attributes: the handle is not inherited and the folder's access list applies.
std::optional<NewFile> NewFile::create(const fs::path& file) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
        throw_file_error("cannot create file", err, file);
    }
    return NewFile(file, h);
}

void NewFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        OVERLAPPED ov = at_offset(offset);
        DWORD done = 0;
        if (!::WriteFile(handle_.get(), p, chunk(n), &done, &ov))
            throw_file_error("cannot write file", ::GetLastError(), file_);
        if (done == 0) throw_file_error("cannot write file", ERROR_WRITE_FAULT, file_);
        p += done;
        offset += done;
        n -= done;
    }
}

FileId NewFile::id() const {
    auto id = id_of(handle_.get());
    if (!id) throw_file_error("cannot read file identity", ::GetLastError(), file_);
    return *id;
}

// A handle of its own (its own file object, so readers on several threads do not queue on one),
// by the handle rather than the name. It must share writing with this handle, which keeps
// everyone else from writing as long as it is open.
PositionedReader NewFile::reader() const {
    HANDLE h = ::ReOpenFile(handle_.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (h == INVALID_HANDLE_VALUE) throw_file_error("cannot open file for reading", ::GetLastError(), file_);
    return PositionedReader(file_, FileHandle(h));
}

void NewFile::close() {
    if (!::CloseHandle(handle_.release())) throw_file_error("cannot write file", ::GetLastError(), file_);
}

PositionedReader::PositionedReader(const fs::path& file) : file_(file) {
    handle_.reset(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_) throw_file_error("cannot open file for reading", ::GetLastError(), file);
}

std::uint64_t PositionedReader::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_.get(), &size)) throw_file_error("cannot read file", ::GetLastError(), file_);
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t PositionedReader::read_at(std::uint64_t offset, unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED ov = at_offset(offset + done);
        DWORD got = 0;
        if (!::ReadFile(handle_.get(), dst + done, chunk(n - done), &got, &ov)) {
            DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            throw_file_error("cannot read file", err, file_);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

} // namespace pi::os
