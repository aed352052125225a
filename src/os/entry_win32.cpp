#include "os/entry_win32.h"

#include "os/win32.h"

namespace pi::os {

namespace fs = std::filesystem;

FileHandle open_entry(const std::wstring& path, DWORD access, Sharing sharing, DWORD disposition) {
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (sharing == Sharing::all ? FILE_SHARE_DELETE : 0);
    DWORD flags = (disposition == OPEN_EXISTING ? 0 : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_BACKUP_SEMANTICS |
                  FILE_FLAG_OPEN_REPARSE_POINT;
    return FileHandle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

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

bool opens_as_itself(HANDLE h, const std::wstring& wanted) {
    return same_path(without_prefix(final_path(h)), wanted);
}

std::optional<FileId> id_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

bool attributes_of(HANDLE h, DWORD& attributes) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    attributes = tag.FileAttributes;
    return true;
}

bool delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::error_code fs_code(DWORD err) {
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return std::error_code(static_cast<int>(err), std::system_category());
}

fs::filesystem_error fs_error(const std::string& what, const fs::path& p, DWORD err) {
    return fs::filesystem_error(what + ": " + win32::error_message(err), p, fs_code(err));
}

fs::filesystem_error fs_error(const std::string& what, const fs::path& p1, const fs::path& p2, DWORD err) {
    return fs::filesystem_error(what + ": " + win32::error_message(err), p1, p2, fs_code(err));
}

} // namespace pi::os
