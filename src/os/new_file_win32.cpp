#include <windows.h>

#include <algorithm>
#include <system_error>

#include "os/new_file.h"
#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

// The system category's message is the system's own text already.
[[noreturn]] void throw_file_error(const char* what, DWORD err, const fs::path& file) {
    throw fs::filesystem_error(what, file, std::error_code(static_cast<int>(err), std::system_category()));
}

HANDLE handle_of(const FileHandle& h) { return reinterpret_cast<HANDLE>(h.get()); }

std::optional<FileId> id_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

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
    return NewFile(file, reinterpret_cast<std::intptr_t>(h));
}

// Every write names its offset, so the handle's own file position is never relied on.
void NewFile::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), done = 0;
        if (!::WriteFile(handle_of(handle_), p, want, &done, &ov))
            throw_file_error("cannot write file", ::GetLastError(), file_);
        if (done == 0) throw_file_error("cannot write file", ERROR_WRITE_FAULT, file_);
        p += done;
        offset += done;
        n -= done;
    }
}

FileId NewFile::id() const {
    auto id = id_of(handle_of(handle_));
    if (!id) throw_file_error("cannot read file identity", ::GetLastError(), file_);
    return *id;
}

// Attributes only, with every sharing mode: asking disturbs no one who has the file open.
std::optional<FileId> file_id_of(const fs::path& path) {
    auto h = win32::from_file(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    return id_of(h.get());
}

// A handle of its own (its own file object, so readers on several threads do not queue on one),
// by the handle rather than the name. It must share writing with this handle, which keeps
// everyone else from writing as long as it is open.
PositionedReader NewFile::reader() const {
    HANDLE h = ::ReOpenFile(handle_of(handle_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (h == INVALID_HANDLE_VALUE) throw_file_error("cannot open file for reading", ::GetLastError(), file_);
    return PositionedReader(file_, FileHandle(reinterpret_cast<std::intptr_t>(h)));
}

void NewFile::close() {
    auto h = reinterpret_cast<HANDLE>(handle_.release());
    if (!::CloseHandle(h)) throw_file_error("cannot write file", ::GetLastError(), file_);
}

} // namespace pi::os
