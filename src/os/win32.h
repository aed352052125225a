// Win32 helpers shared by the Windows implementation files (os/, exec/process_win32.cpp,
// ui/win32/). Only those files include it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace pi::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's text for an error code, as UTF-8, without the trailing line break.
std::string error_message(DWORD code);

// The system error code for a failed result of ShellExecuteW (32 or less).
DWORD shell_execute_error(INT_PTR result);

// Throws std::system_error with GetLastError() and `what` (the call that failed).
[[noreturn]] void throw_last_error(const char* what);
inline void check_win32(BOOL ok, const char* what) {
    if (!ok) throw_last_error(what);
}

// Owner of a kernel handle. The two invalid values are kept apart where handles are made:
// CreateFileW-style calls go through from_file(), which maps INVALID_HANDLE_VALUE to empty.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    static UniqueHandle from_file(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (h_) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

// The SDDL text of the private folder's descriptor: owner Administrators, protected DACL, full
// access for SYSTEM and Administrators only, inherited by files and folders. Not the user's SID:
// under UAC the same user's programs that are not elevated carry it too.
std::wstring private_directory_sddl();
// The SDDL text of an application data folder's descriptor: owner Administrators, protected
// DACL, full access for SYSTEM and Administrators, read and execute for Users, inherited.
std::wstring app_folder_sddl();
// The current process user's SID as text.
std::wstring current_user_sid();

} // namespace pi::win32
