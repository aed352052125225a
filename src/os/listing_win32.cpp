/*
 * Lists a folder through a find handle, taking each entry's kind from the attributes in the find
 * data, and asks the system for the long form of a name. Errors from starting or continuing the
 * listing go to the caller's error code with an empty result, while a failed name lookup answers
 * nullopt.
 */
#include <windows.h>

#include <string>

#include "os/listing.h"

namespace pi::os {

namespace fs = std::filesystem;

std::vector<ListedEntry> list_folder(const fs::path& dir, std::error_code& ec) {
    ec.clear();
    std::vector<ListedEntry> entries;
    std::wstring pattern = (dir / L"*").make_preferred().wstring();
    WIN32_FIND_DATAW data{};
    // The basic information leaves out the short names, which nothing here needs.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        return entries;
    }
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // The reparse test comes first because a junction carries the directory attribute as well
        // and would otherwise count as a folder.
        EntryKind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
                         : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::folder
                                                                                : EntryKind::file;
        entries.push_back({fs::path(std::wstring(name)), kind});
    } while (::FindNextFileW(find, &data));
    // Read before FindClose, which may overwrite the last error. The loop ends on any failure, and
    // only ERROR_NO_MORE_FILES means the listing is complete.
    DWORD err = ::GetLastError();
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES) {
        ec = std::error_code(static_cast<int>(err), std::system_category());
        entries.clear();
    }
    return entries;
}

// GetLongPathNameW reads the folders' listings and opens nothing, so no link is followed.
std::optional<fs::path> stored_name(const fs::path& path) {
    std::wstring in = path.wstring();
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        // The result excludes the terminator when the name fits, but includes it when the buffer
        // is too small. With 260 characters of room and a path of 299, the first call answers 300,
        // the buffer grows to that, and the second answers 299, which is the final length.
        DWORD n = ::GetLongPathNameW(in.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) return std::nullopt;
        if (n < out.size()) {
            out.resize(n);
            break;
        }
        out.resize(n);
    }
    return fs::path(out).filename();
}

} // namespace pi::os
