// Win32 helpers shared by the Windows implementation files (os/, exec/process_win32.cpp,
// ui/win32/). Only those files include it.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "os/unique.h"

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
// Throws std::system_error for a failed HRESULT, naming the call.
void check_hr(HRESULT hr, const char* what);

// Owners of what Win32 hands out. Kernel handles are null when empty; CreateFileW-style calls
// return INVALID_HANDLE_VALUE instead and go through from_file(), which maps it to empty.
struct HandleKind {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueHandle = os::Unique<HandleKind>;
inline UniqueHandle from_file(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// A block from LocalAlloc or from a call that allocates with it (FormatMessageW, the SID and
// security descriptor conversions, CommandLineToArgvW).
template <class T> struct LocalKind {
    using type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T p) noexcept { ::LocalFree(p); }
};
template <class T = void*> using UniqueLocal = os::Unique<LocalKind<T>>;

// A block from CoTaskMemAlloc, as the shell and COM calls return their strings.
template <class T> struct CoTaskMemKind {
    using type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T p) noexcept { ::CoTaskMemFree(p); }
};
template <class T> using UniqueCoTaskMem = os::Unique<CoTaskMemKind<T>>;

// A block from GlobalAlloc, as the clipboard takes it.
struct GlobalKind {
    using type = HGLOBAL;
    static HGLOBAL invalid() noexcept { return nullptr; }
    static void close(HGLOBAL h) noexcept { ::GlobalFree(h); }
};
using UniqueGlobal = os::Unique<GlobalKind>;

struct ModuleKind {
    using type = HMODULE;
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE m) noexcept { ::FreeLibrary(m); }
};
using UniqueModule = os::Unique<ModuleKind>;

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
