// Windows side of fs.h. An entry is looked at and removed through a handle opened on the entry
// itself (FILE_FLAG_OPEN_REPARSE_POINT), so the entry removed is the entry checked.
#include <windows.h>

#include <string>
#include <system_error>

#include "os/entry_win32.h"
#include "os/fs.h"
#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

// Inspects, removes, lists and renames entries and derives case keys for names. entry_kind and
// remove_entry share one pattern: make the path absolute, open the entry, then check with
// opens_as_itself that the handle is on that very path before answering or deleting. Listing and
// name lookup work from the path without such a handle. Windows error codes travel in
// system_category, and they must be read before another API call can replace them.
std::error_code last_error_code() {
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace

EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
    // The path is made absolute with backslashes because opens_as_itself compares it with the
    // opened entry. On success fs::absolute also clears `ec`, so a missing entry returns none with
    // no error set.
    std::wstring wanted = fs::absolute(path, ec).make_preferred().wstring();
    if (ec) return EntryKind::none;
    FileHandle h = open_entry(wanted, FILE_READ_ATTRIBUTES | SYNCHRONIZE, Sharing::all);
    if (!h) {
        DWORD err = ::GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            ec = std::error_code(static_cast<int>(err), std::system_category());
        return EntryKind::none;
    }
    DWORD attributes = 0;
    if (!attributes_of(h.get(), attributes)) {
        ec = last_error_code();
        return EntryKind::none;
    }
    // This test comes before the folder test because a junction carries the directory attribute as
    // well and would otherwise pass for a folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !opens_as_itself(h.get(), wanted))
        return EntryKind::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

// Attributes only, with every sharing mode: asking disturbs no one who has the file open.
std::optional<FileId> file_id_of(const fs::path& path) {
    FileHandle h = open_entry(path.native(), FILE_READ_ATTRIBUTES, Sharing::all);
    if (!h) return std::nullopt;
    return id_of(h.get());
}

void remove_entry(const fs::path& path, std::error_code& ec) {
    std::wstring wanted = fs::absolute(path, ec).make_preferred().wstring();
    if (ec) return;
    // DELETE is requested at the open because the removal goes through this same handle, not
    // through a second lookup of the name.
    FileHandle h = open_entry(wanted, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, Sharing::all);
    if (!h)
        ec = last_error_code();
    else if (!opens_as_itself(h.get(), wanted))
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    else if (!delete_on_close(h.get()))
        ec = last_error_code();
}

void replace_file(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    // MOVEFILE_WRITE_THROUGH holds the return until the move has reached the disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw fs_error("cannot move file into place", from, to, ::GetLastError());
}

// Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's casing rules.
std::string file_name_case_key(std::string_view utf8) {
    std::wstring wide = win32::widen(utf8);
    // LCMapStringEx rejects a source length of zero, so an empty name is answered here rather than
    // ending in a throw.
    if (wide.empty()) return {};
    // With no output buffer the call only returns the length needed. The source length is passed
    // explicitly, so no terminator is counted: "ab.txt" gives 6, and the second call fills those 6
    // with "AB.TXT".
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

std::vector<ListedEntry> list_folder(const fs::path& dir, std::error_code& ec) {
    ec.clear();
    std::vector<ListedEntry> entries;
    // The search takes a pattern rather than a folder, so C:\data is listed as C:\data\*.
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
        // In a do-while, continue jumps to the condition, so FindNextFileW still moves on to the
        // next entry.
        if (name == L"." || name == L"..") continue;
        // The reparse attribute is tested first, since a link to a folder can have both attributes
        // set.
        EntryKind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
                         : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::folder
                                                                                : EntryKind::file;
        entries.push_back({fs::path(std::wstring(name)), kind});
    } while (::FindNextFileW(find, &data));
    // The code is saved before FindClose, which may overwrite it.
    DWORD err = ::GetLastError();
    ::FindClose(find);
    // FindNextFileW returns false at the end and on failure alike; with a code other than
    // ERROR_NO_MORE_FILES the partial listing is discarded.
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
        DWORD n = ::GetLongPathNameW(in.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) return std::nullopt;
        // On success the count leaves out the terminator, so it is below the buffer size; when the
        // buffer is too small the count includes it. A 300-character result first returns 301, the
        // buffer grows to 301, and the next call returns 300, to which the string is then cut.
        if (n < out.size()) {
            out.resize(n);
            break;
        }
        out.resize(n);
    }
    // The whole path was expanded, but only its last part is the entry's name: C:\PROGRA~1 may
    // give "Program Files".
    return fs::path(out).filename();
}

} // namespace pi::os
