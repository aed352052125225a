// Windows side of held_folder.h. Entries are opened with FILE_FLAG_OPEN_REPARSE_POINT, so a
// handle is on the link itself, and removed through that handle (FileDispositionInfo), so the
// entry removed is the entry checked.
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "os/held_folder.h"
#include "os/os.h"
#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

namespace {

using win32::UniqueHandle;

// Without delete sharing nobody renames or removes the entry while it is open; FILE_READ_DATA
// (FILE_LIST_DIRECTORY) makes the open take part in sharing at all. A hold has no DELETE access:
// with it, every open that does not share delete (listing the folder, for one) would fail.
constexpr DWORD HOLD_ACCESS = FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

UniqueHandle open_entry(const std::wstring& path, DWORD access = HOLD_ACCESS | DELETE) {
    return win32::from_file(
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path as the system names the open entry, "\\?\" prefix included; empty when it cannot.
std::wstring final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n);
    }
}

std::wstring without_prefix(const std::wstring& p) {
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + p.substr(8);
    if (p.rfind(L"\\\\?\\", 0) == 0) return p.substr(4);
    return p;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

struct Listed {
    std::wstring name;
    DWORD attributes = 0;
};

// The whole listing first: the folder is not changed while it is read.
bool list(HANDLE dir, std::vector<Listed>& out) {
    alignas(LONGLONG) char buf[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(dir, kind, buf, sizeof buf))
            return ::GetLastError() == ERROR_NO_MORE_FILES;
        kind = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
            std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") out.push_back({name, e->FileAttributes});
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

bool delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool attributes_of(HANDLE h, DWORD& attributes) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    attributes = tag.FileAttributes;
    return true;
}

bool remove_entry(HANDLE h, const std::wstring& at, DWORD listed_attributes);

// Everything below the folder `dir` (open, at its final path `at`).
bool remove_below(HANDLE dir, const std::wstring& at) {
    std::vector<Listed> entries;
    bool all = list(dir, entries);
    for (const auto& e : entries) {
        std::wstring child = at + L"\\" + e.name;
        UniqueHandle ch = open_entry(child);
        // Under Wine a Unix link opens as its target, and removing it would remove the target.
        if (!ch || !same_path(final_path(ch.get()), child) || !remove_entry(ch.get(), child, e.attributes))
            all = false;
    }
    return all;
}

// `h` is the entry at `at` (its final path, prefix included), opened with DELETE access; it is
// marked for deletion, which takes effect when the handle closes.
bool remove_entry(HANDLE h, const std::wstring& at, DWORD listed_attributes) {
    DWORD attributes = 0;
    if (!attributes_of(h, attributes)) return false;
    bool all = true;
    bool link = ((attributes | listed_attributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY)) all = remove_below(h, at);
    // A folder that is not empty refuses, which keeps what stayed inside.
    return delete_on_close(h) && all;
}

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

bool id_of(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The held folder's content through the hold; then the folder itself through a handle with
// DELETE access, which the hold keeps out while it is open: opened once the hold is gone, and
// used only when it is the folder that was held.
bool remove_held(EntryHold hold, const std::function<void()>& once_let_go) {
    auto h = reinterpret_cast<HANDLE>(hold.get());
    std::wstring at = final_path(h);
    DWORD attributes = 0;
    FileId held;
    if (at.empty() || !attributes_of(h, attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !id_of(h, held))
        return false;
    bool all = remove_below(h, at);
    hold.reset();
    if (once_let_go) once_let_go();
    UniqueHandle again = open_entry(at);
    FileId now;
    if (!again || !id_of(again.get(), now) || !(now == held) || !same_path(final_path(again.get()), at))
        return false;
    return delete_on_close(again.get()) && all;
}

} // namespace

EntryHold create_held_folder(const fs::path& dir) {
    create_private_directory(dir);
    UniqueHandle h = open_entry(fs::absolute(dir).make_preferred().wstring(), HOLD_ACCESS);
    if (!h) {
        DWORD err = ::GetLastError();
        throw fs::filesystem_error("Cannot open folder: " + win32::error_message(err), dir,
                                   std::error_code(static_cast<int>(err), std::system_category()));
    }
    return EntryHold(reinterpret_cast<std::intptr_t>(h.release()));
}

HeldFacts examine_held(const EntryHold& hold, const fs::path& dir) {
    HeldFacts f{held_entry_facts(hold, dir), {}};
    f.final_path = fs::path(without_prefix(final_path(reinterpret_cast<HANDLE>(hold.get()))));
    return f;
}

bool remove_tree(const fs::path& dir, EntryHold hold, const std::function<void()>& once_let_go) {
    try {
        if (hold) return remove_held(std::move(hold), once_let_go);
        std::wstring wanted = fs::absolute(dir).make_preferred().wstring();
        UniqueHandle h = open_entry(wanted);
        if (!h) {
            DWORD err = ::GetLastError();
            return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        }
        std::wstring at = final_path(h.get());
        return same_path(without_prefix(at), wanted) && remove_entry(h.get(), at, 0);
    } catch (const std::exception&) {
        return false; // out of memory
    }
}

namespace {

// An entry opened by `wanted` (absolute, without prefix) for a look or its removal alone: such
// an open shares everything, so a file open elsewhere is still reached.
UniqueHandle open_alone(const std::wstring& wanted, DWORD access) {
    return win32::from_file(
        ::CreateFileW(wanted.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::error_code last_error_code() {
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

bool opens_as_itself(HANDLE h, const std::wstring& wanted) {
    return same_path(without_prefix(final_path(h)), wanted);
}

} // namespace

EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
    std::wstring wanted = fs::absolute(path, ec).make_preferred().wstring();
    if (ec) return EntryKind::none;
    UniqueHandle h = open_alone(wanted, 0);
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

void remove_entry(const fs::path& path, std::error_code& ec) {
    std::wstring wanted = fs::absolute(path, ec).make_preferred().wstring();
    if (ec) return;
    UniqueHandle h = open_alone(wanted, DELETE);
    if (!h)
        ec = last_error_code();
    else if (!opens_as_itself(h.get(), wanted))
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    else if (!delete_on_close(h.get()))
        ec = last_error_code();
}

} // namespace pi::os
