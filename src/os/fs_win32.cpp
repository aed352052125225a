// Windows side of fs.h. An entry is looked at and removed through a handle opened on the entry
// itself (FILE_FLAG_OPEN_REPARSE_POINT), so the entry removed is the entry checked.
#include <windows.h>

#include <system_error>

#include "os/entry_win32.h"
#include "os/fs.h"
#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error_code() {
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace

EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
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
    FileHandle h = open_entry(wanted, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, Sharing::all);
    if (!h)
        ec = last_error_code();
    else if (!opens_as_itself(h.get(), wanted))
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    else if (!delete_on_close(h.get()))
        ec = last_error_code();
}

void replace_file(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw fs_error("cannot move file into place", from, to, ::GetLastError());
}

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

} // namespace pi::os
