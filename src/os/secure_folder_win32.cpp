// Windows side of secure_folder.h.
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <system_error>

#include "os/secure_folder.h"
#include "os/win32.h"

namespace pi::win32 {

// 0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
std::wstring app_folder_sddl() { return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"; }

} // namespace pi::win32

namespace pi::os {

namespace {

namespace fs = std::filesystem;

struct LocalMemory {
    void* p = nullptr;
    LocalMemory() = default;
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() {
        if (p) ::LocalFree(p);
    }
};

fs::filesystem_error failure(const std::string& what, const fs::path& p, DWORD err) {
    return fs::filesystem_error(what + ": " + win32::error_message(err), p,
                                std::error_code(static_cast<int>(err), std::system_category()));
}

// Wine makes owners and access lists up from Unix mode bits and keeps none of its own.
bool keeps_access_lists() {
    static const bool kept = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
    }();
    return kept;
}

std::string sid_text(PSID sid) {
    LocalMemory text;
    if (!::ConvertSidToStringSidW(sid, reinterpret_cast<wchar_t**>(&text.p))) return "an unreadable account";
    return win32::narrow(static_cast<const wchar_t*>(text.p));
}

// The entry itself, never what a reparse point leads to; not shared for delete. FILE_READ_DATA
// (FILE_LIST_DIRECTORY for a folder) is always asked for: an open without data access takes no
// part in sharing, and would not stop a rename.
win32::UniqueHandle open_entry(const fs::path& p, DWORD access, DWORD disposition, DWORD flags) {
    access |= FILE_READ_DATA;
    return win32::UniqueHandle::from_file(::CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        nullptr, disposition,
                                                        flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

AccessEntry access_entry(const void* raw) {
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    AccessEntry e;
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        e.trustee = sid_text(const_cast<DWORD*>(&ace->SidStart));
        e.rights = ace->Mask;
        break;
    }
    case ACCESS_DENIED_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_DENIED_ACE*>(raw);
        e.allows = false;
        e.trustee = sid_text(const_cast<DWORD*>(&ace->SidStart));
        e.rights = ace->Mask;
        break;
    }
    default:
        // Object and conditional entries have no place on these folders: count them as granting
        // everything to someone else.
        e.trustee = "an entry of type " + std::to_string(header->AceType);
        e.rights = 0xFFFFFFFF;
        break;
    }
    return e;
}

EntryFacts facts_of(HANDLE h, const fs::path& p) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        throw failure("GetFileInformationByHandle", p, ::GetLastError());
    EntryFacts f;
    f.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    f.reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    f.links = info.nNumberOfLinks;
    if (!keeps_access_lists()) return f;

    f.access_lists_kept = true;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory sd;
    DWORD err = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &sd.p);
    if (err != ERROR_SUCCESS) throw failure("GetSecurityInfo", p, err);
    f.owner = owner ? sid_text(owner) : "";
    f.has_access_list = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw)) throw failure("GetAce", p, ::GetLastError());
        f.access.push_back(access_entry(raw));
    }
    return f;
}

} // namespace

void EntryHold::reset() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

Verdict secure_folder(const fs::path& dir, const std::function<Verdict(const EntryFacts&)>& judge) {
    LocalMemory sd;
    std::wstring sddl = win32::app_folder_sddl();
    win32::check_win32(
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd.p, nullptr),
        "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd.p, FALSE};
    if (::CreateDirectoryW(dir.c_str(), &sa)) return Verdict::trust;
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) throw failure("Cannot create folder", dir, err);

    // The owner of a folder may always change its access list, so WRITE_DAC is granted on every
    // folder owned by Administrators, the only ones ever repaired.
    auto h = open_entry(dir, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS);
    if (!h)
        h = open_entry(dir, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!h) throw failure("Cannot open folder", dir, ::GetLastError());
    Verdict verdict = judge(facts_of(h.get(), dir));
    if (verdict == Verdict::repair && keeps_access_lists()) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        win32::check_win32(::GetSecurityDescriptorDacl(sd.p, &present, &dacl, &defaulted),
                           "GetSecurityDescriptorDacl");
        err = ::SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, dacl, nullptr);
        if (err != ERROR_SUCCESS) throw failure("Cannot reset the access list", dir, err);
    }
    return verdict;
}

HeldEntry hold_file(const fs::path& file) {
    auto h = open_entry(file, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (!h) throw failure("Cannot open file", file, ::GetLastError());
    bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    EntryFacts facts = facts_of(h.get(), file);
    return {EntryHold(reinterpret_cast<std::intptr_t>(h.release())), facts, created};
}

EntryFacts held_entry_facts(const EntryHold& hold, const fs::path& p) {
    return facts_of(reinterpret_cast<HANDLE>(hold.native()), p);
}

EntryHold hold_folder(const fs::path& dir) {
    auto h = open_entry(dir, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!h) throw failure("Cannot open folder", dir, ::GetLastError());
    return EntryHold(reinterpret_cast<std::intptr_t>(h.release()));
}

std::optional<fs::path> program_data_folder() {
    PWSTR path = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<fs::path> folder;
    if (SUCCEEDED(hr) && path && *path) folder = fs::path(path);
    ::CoTaskMemFree(path);
    return folder;
}

} // namespace pi::os
