// For tests of what Windows itself decides (junctions, access lists, short names, sharing): they
// skip under Wine, saying what Wine lacks, and run in the test bundle on a real Windows machine.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/win32.h"

namespace pi::test {

inline bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Makes `link` a junction to the folder `target` the way any program of the user could: an
// empty folder given a mount point's reparse data.
inline bool make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code ec;
    if (!std::filesystem::create_directory(link, ec)) return false;
    win32::UniqueHandle h(
        win32::from_file(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!h) return false;
    const std::wstring print = std::filesystem::absolute(target).wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const auto bytes = [](const std::wstring& s) { return static_cast<WORD>(s.size() * sizeof(wchar_t)); };
    // REPARSE_DATA_BUFFER's mount point form: tag, data length, reserved; the two names' offsets
    // and lengths; then the names, each ended by a NUL.
    const WORD data = static_cast<WORD>(8 + bytes(substitute) + bytes(print) + 2 * sizeof(wchar_t));
    std::vector<BYTE> buffer(8 + data);
    auto put16 = [&](std::size_t at, WORD v) { std::memcpy(buffer.data() + at, &v, sizeof v); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, data);
    put16(8, 0);
    put16(10, bytes(substitute));
    put16(12, static_cast<WORD>(bytes(substitute) + sizeof(wchar_t)));
    put16(14, bytes(print));
    std::memcpy(buffer.data() + 16, substitute.c_str(), bytes(substitute) + sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + bytes(substitute) + sizeof(wchar_t), print.c_str(),
                bytes(print) + sizeof(wchar_t));
    DWORD returned = 0;
    return ::DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                             static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != FALSE;
}

// The path the system names for what `path` opens as (the link itself with `own`), without
// its "\\?\" prefix; nullopt when it cannot be opened.
inline std::optional<std::wstring> final_path(const std::filesystem::path& path, bool own) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    win32::UniqueHandle h(win32::from_file(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, flags, nullptr)));
    if (!h) return std::nullopt;
    wchar_t buf[MAX_PATH * 4];
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= MAX_PATH * 4) return std::nullopt;
    std::wstring s(buf, n);
    if (s.rfind(L"\\\\?\\", 0) == 0) s.erase(0, 4);
    return s;
}

// Windows' own comparison of names: ordinal, without regard to case.
inline bool same_name(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace pi::test
