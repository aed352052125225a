#include <windows.h>

#include <system_error>

#include "os/file_system.h"
#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_file_error(const char* what, DWORD err, const fs::path& p1,
                                   const fs::path* p2 = nullptr) {
    std::string text = std::string(what) + ": " + win32::error_message(err);
    std::error_code ec(static_cast<int>(err), std::system_category());
    if (p2) throw fs::filesystem_error(text, p1, *p2, ec);
    throw fs::filesystem_error(text, p1, ec);
}

} // namespace

// Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's casing rules.
std::string file_name_case_key(std::string_view utf8) {
    std::wstring wide = win32::widen(utf8);
    if (wide.empty()) return {};
    int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) win32::throw_last_error("LCMapStringEx");
    std::wstring upper(static_cast<std::size_t>(n), L'\0');
    n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                        upper.data(), n, nullptr, nullptr, 0);
    if (n <= 0) win32::throw_last_error("LCMapStringEx");
    upper.resize(static_cast<std::size_t>(n));
    return win32::narrow(upper);
}

void replace_file(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw_file_error("cannot move file into place", ::GetLastError(), from, &to);
}

} // namespace pi::os
