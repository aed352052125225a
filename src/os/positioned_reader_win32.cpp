#include <windows.h>

#include <algorithm>
#include <system_error>

#include "os/positioned_reader.h"

namespace pi::os {

namespace {
HANDLE handle_of(const FileHandle& h) { return h.get(); }

[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(
        what, file, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}
} // namespace

PositionedReader::PositionedReader(const std::filesystem::path& file) : file_(file) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error("cannot open file for reading", file);
    handle_.reset(h);
}

std::uint64_t PositionedReader::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(handle_), &size)) throw_last_error("cannot read file", file_);
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t PositionedReader::read_at(std::uint64_t offset, unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        std::uint64_t at = offset + done;
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30)), got = 0;
        if (!::ReadFile(handle_of(handle_), dst + done, want, &got, &ov)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            throw_last_error("cannot read file", file_);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

} // namespace pi::os
