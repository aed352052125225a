// Windows side of holds.h for judged folders, held files, moving aside and account names.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

#include "os/entry_win32.h"
#include "os/holds.h"
#include "os/os.h"
#include "os/win32.h"

namespace pi::win32 {

// 0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
std::wstring app_folder_sddl() { return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"; }

} // namespace pi::win32

namespace pi::os {

namespace {

namespace fs = std::filesystem;

// Wine makes owners and access lists up from Unix mode bits and keeps none of its own.
bool keeps_access_lists() {
    static const bool kept = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return !(ntdll && ::GetProcAddress(ntdll, "wine_get_version"));
    }();
    return kept;
}

std::string sid_text(PSID sid) {
    win32::UniqueLocal<wchar_t*> text;
    if (!::ConvertSidToStringSidW(sid, text.put())) return "an unreadable account";
    return win32::narrow(text.get());
}

// The entry itself, not shared for delete. FILE_READ_DATA (FILE_LIST_DIRECTORY for a folder) is
// always asked for: an open without data access takes no part in sharing, and would not stop a
// rename.
FileHandle open_held(const fs::path& p, DWORD access, DWORD disposition = OPEN_EXISTING) {
    return open_entry(p.native(), access | FILE_READ_DATA, Sharing::no_delete, disposition);
}

// An entry whose access list shuts Administrators out can still be seen and renamed: the parent
// folder's list and delete-child rights grant FILE_READ_ATTRIBUTES and DELETE on it.
FileHandle open_shut_entry(const fs::path& p) {
    return open_entry(p.native(), DELETE | FILE_READ_ATTRIBUTES, Sharing::no_delete);
}

bool refused(DWORD err) { return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION; }

struct Shape {
    DWORD attributes = 0;
    std::uint32_t links = 1;
};

// The entry's attributes and how many names it has. GetFileInformationByHandle says the same, but
// asks for the volume's serial number too, which Wine reads from the volume's files at each call:
// most of a millisecond for every folder of the tree, on every start.
Shape shape_of(HANDLE h, const fs::path& p) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        throw fs_error("GetFileInformationByHandleEx", p, ::GetLastError());
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        throw fs_error("GetFileInformationByHandleEx", p, ::GetLastError());
    return {tag.FileAttributes, standard.NumberOfLinks};
}

FileId identity(HANDLE h, const fs::path& p) {
    auto id = id_of(h);
    if (!id) throw fs_error("GetFileInformationByHandle", p, ::GetLastError());
    return *id;
}

// The handle's entry gets the name `aside`; a name that is taken is never replaced. The handle
// must carry DELETE.
void rename_by_handle(HANDLE h, const fs::path& from, const fs::path& aside) {
    const std::wstring& name = aside.native();
    const std::size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
    std::vector<unsigned char> buffer(
        std::max(sizeof(FILE_RENAME_INFO), name_at + (name.size() + 1) * sizeof(wchar_t)));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + name_at, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
        throw fs_error("Cannot move aside to " + utf8(aside), from, ::GetLastError());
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

EntryFacts facts_of(HANDLE h, const fs::path& p, bool security_readable = true) {
    Shape shape = shape_of(h, p);
    EntryFacts f;
    f.directory = (shape.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    f.reparse_point = (shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    f.links = shape.links;
    if (!keeps_access_lists()) return f;

    f.access_lists_kept = true;
    f.security_readable = security_readable;
    if (!security_readable) return f;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    win32::UniqueLocal<PSECURITY_DESCRIPTOR> sd;
    DWORD err = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, sd.put());
    if (err != ERROR_SUCCESS) throw fs_error("GetSecurityInfo", p, err);
    f.owner = owner ? sid_text(owner) : "";
    f.has_access_list = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw)) throw fs_error("GetAce", p, ::GetLastError());
        f.access.push_back(access_entry(raw));
    }
    return f;
}

} // namespace

Verdict secure_folder(const fs::path& dir, const std::function<Verdict(const EntryFacts&)>& judge,
                      const fs::path& aside) {
    win32::UniqueLocal<PSECURITY_DESCRIPTOR> sd;
    std::wstring sddl = win32::app_folder_sddl();
    win32::check_win32(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              sd.put(), nullptr),
                       "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd.get(), FALSE};
    if (::CreateDirectoryW(dir.c_str(), &sa)) return Verdict::trust;
    DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) throw fs_error("Cannot create folder", dir, err);

    // The owner of a folder may always change its access list, so WRITE_DAC is granted on every
    // folder owned by Administrators, the only ones ever repaired. DELETE, for a move aside, comes
    // from the parent's delete-child right; a folder open elsewhere without delete sharing
    // refuses it, and can then be judged but not moved.
    FileHandle h;
    const DWORD tries[] = {READ_CONTROL | WRITE_DAC | DELETE, READ_CONTROL | DELETE, READ_CONTROL | WRITE_DAC,
                           READ_CONTROL};
    for (DWORD access : tries) {
        h = open_held(dir, access | FILE_READ_ATTRIBUTES);
        if (h || !refused(::GetLastError())) break;
    }
    bool security_readable = static_cast<bool>(h);
    if (!h && refused(::GetLastError())) h = open_shut_entry(dir);
    if (!h) throw fs_error("Cannot open folder", dir, ::GetLastError());
    Verdict verdict = judge(facts_of(h.get(), dir, security_readable));
    if (verdict == Verdict::move_aside) rename_by_handle(h.get(), dir, aside);
    if (verdict == Verdict::repair && keeps_access_lists()) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        win32::check_win32(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted),
                           "GetSecurityDescriptorDacl");
        err = ::SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, dacl, nullptr);
        if (err != ERROR_SUCCESS) throw fs_error("Cannot reset the access list", dir, err);
    }
    return verdict;
}

HeldEntry hold_file(const fs::path& file) {
    // Backup semantics: a folder planted at the name is opened too, and judged.
    FileHandle h = open_held(file, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
    bool security_readable = static_cast<bool>(h);
    if (!h && refused(::GetLastError())) h = open_shut_entry(file);
    if (!h) throw fs_error("Cannot open file", file, ::GetLastError());
    bool created = security_readable && ::GetLastError() != ERROR_ALREADY_EXISTS;
    EntryFacts facts = facts_of(h.get(), file, security_readable);
    return {std::move(h), facts, created};
}

EntryFacts held_entry_facts(const EntryHold& hold, const fs::path& p) { return facts_of(hold.get(), p); }

bool move_aside(EntryHold& hold, const fs::path& file, const fs::path& aside,
                const std::function<void()>& once_let_go) {
    if (!hold) return false;
    FileId held = identity(hold.get(), file);
    // The hold shares no delete, so it cannot itself be opened for DELETE: it is let go, and the
    // entry opened again is renamed only if it is the one that was held.
    hold.reset();
    if (once_let_go) once_let_go();
    auto h = open_shut_entry(file);
    if (!h) {
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return false;
        throw fs_error("Cannot open", file, err);
    }
    if (!(identity(h.get(), file) == held)) return false;
    rename_by_handle(h.get(), file, aside);
    return true;
}

EntryHold hold_folder(const fs::path& dir) {
    FileHandle h = open_held(dir, FILE_READ_ATTRIBUTES);
    if (!h) throw fs_error("Cannot open folder", dir, ::GetLastError());
    return h;
}

std::optional<std::string> account_name(const std::string& sid) {
    win32::UniqueLocal<PSID> raw;
    if (!::ConvertStringSidToSidW(win32::widen(sid).c_str(), raw.put())) return std::nullopt;
    DWORD name_size = 0, domain_size = 0;
    SID_NAME_USE use{};
    ::LookupAccountSidW(nullptr, raw.get(), nullptr, &name_size, nullptr, &domain_size, &use);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || name_size == 0) return std::nullopt;
    std::wstring name(name_size, L'\0'), domain(std::max<DWORD>(domain_size, 1), L'\0');
    if (!::LookupAccountSidW(nullptr, raw.get(), name.data(), &name_size, domain.data(), &domain_size, &use))
        return std::nullopt;
    // On success the sizes count the characters without the terminator.
    name.resize(name_size);
    domain.resize(domain_size);
    if (name.empty()) return std::nullopt;
    return domain.empty() ? win32::narrow(name) : win32::narrow(domain) + "\\" + win32::narrow(name);
}

} // namespace pi::os
