// Windows side of holds.h for the program's own trees: held folders made new, and remove_tree.
// Entries are opened with FILE_FLAG_OPEN_REPARSE_POINT, so a handle is on the link itself, and
// removed through that handle (FileDispositionInfo), so the entry removed is the entry checked.
// A child is opened by its full path and then checked by the path the system names for the
// handle, rather than opened relative to its folder's handle: CreateFileW has no relative open
// (only the native NtCreateFile does), and the check after opening catches a link anywhere on the
// way, Wine's Unix links included, which open as their targets.
#include <windows.h>

#include <sddl.h>

#include <string>
#include <system_error>
#include <vector>

#include "os/entry_win32.h"
#include "os/holds.h"
#include "os/os.h"
#include "os/win32.h"

namespace pi::win32 {

std::wstring private_directory_sddl() { return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"; }

} // namespace pi::win32

namespace pi::os {

namespace fs = std::filesystem;

namespace {

// Without delete sharing nobody renames or removes the entry while it is open; FILE_READ_DATA
// (FILE_LIST_DIRECTORY) makes the open take part in sharing at all. A hold has no DELETE access:
// with it, every open that does not share delete (listing the folder, for one) would fail.
constexpr DWORD HOLD_ACCESS = FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

FileHandle open_child(const std::wstring& path, DWORD access = HOLD_ACCESS | DELETE) {
    return open_entry(path, access, Sharing::no_delete);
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

bool remove_opened(HANDLE h, const std::wstring& at, DWORD listed_attributes);

// Everything below the folder `dir` (open, at its final path `at`).
bool remove_below(HANDLE dir, const std::wstring& at) {
    std::vector<Listed> entries;
    bool all = list(dir, entries);
    for (const auto& e : entries) {
        std::wstring child = at + L"\\" + e.name;
        FileHandle ch = open_child(child);
        // Under Wine a Unix link opens as its target, and removing it would remove the target.
        if (!ch || !same_path(final_path(ch.get()), child) || !remove_opened(ch.get(), child, e.attributes))
            all = false;
    }
    return all;
}

// `h` is the entry at `at` (its final path, prefix included), opened with DELETE access; it is
// marked for deletion, which takes effect when the handle closes.
bool remove_opened(HANDLE h, const std::wstring& at, DWORD listed_attributes) {
    DWORD attributes = 0;
    if (!attributes_of(h, attributes)) return false;
    bool all = true;
    bool link = ((attributes | listed_attributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY)) all = remove_below(h, at);
    // A folder that is not empty refuses, which keeps what stayed inside.
    return delete_on_close(h) && all;
}

// The held folder's content through the hold; then the folder itself through a handle with
// DELETE access, which the hold keeps out while it is open: opened once the hold is gone, and
// used only when it is the folder that was held.
bool remove_held(EntryHold hold, const std::function<void()>& once_let_go) {
    HANDLE h = hold.get();
    std::wstring at = final_path(h);
    DWORD attributes = 0;
    std::optional<FileId> held;
    if (at.empty() || !attributes_of(h, attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(held = id_of(h)))
        return false;
    bool all = remove_below(h, at);
    hold.reset();
    if (once_let_go) once_let_go();
    FileHandle again = open_child(at);
    if (!again || id_of(again.get()) != held || !same_path(final_path(again.get()), at)) return false;
    return delete_on_close(again.get()) && all;
}

} // namespace

void create_private_directory(const fs::path& dir) {
    std::wstring sddl = win32::private_directory_sddl();
    win32::UniqueLocal<PSECURITY_DESCRIPTOR> sd;
    win32::check_win32(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              sd.put(), nullptr),
                       "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd.get(), FALSE};
    if (!::CreateDirectoryW(dir.c_str(), &sa)) throw fs_error("Cannot create folder", dir, ::GetLastError());
}

EntryHold create_held_folder(const fs::path& dir) {
    create_private_directory(dir);
    FileHandle h = open_child(fs::absolute(dir).make_preferred().wstring(), HOLD_ACCESS);
    if (!h) throw fs_error("Cannot open folder", dir, ::GetLastError());
    return h;
}

HeldFacts examine_held(const EntryHold& hold, const fs::path& dir) {
    HeldFacts f{held_entry_facts(hold, dir), {}};
    f.final_path = fs::path(without_prefix(final_path(hold.get())));
    return f;
}

bool remove_tree(const fs::path& dir, EntryHold hold, const std::function<void()>& once_let_go) {
    try {
        if (hold) return remove_held(std::move(hold), once_let_go);
        std::wstring wanted = fs::absolute(dir).make_preferred().wstring();
        FileHandle h = open_child(wanted);
        if (!h) {
            DWORD err = ::GetLastError();
            return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        }
        std::wstring at = final_path(h.get());
        return same_path(without_prefix(at), wanted) && remove_opened(h.get(), at, 0);
    } catch (const std::exception&) {
        return false; // out of memory
    }
}

} // namespace pi::os
