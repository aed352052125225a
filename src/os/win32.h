// Win32 helpers for the Windows implementation files (os/, exec/, sim/, ui/win32/, the Windows
// tests): UTF-16 conversion, errors as exceptions, owners of what the system hands out, the
// descriptors of our folders. Only Windows-only files include it.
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

// Owners of what Win32 hands out, a line a kind naming its close call. Kernel handles are null when
// empty; CreateFileW-style calls return INVALID_HANDLE_VALUE instead: os::FileHandle takes those
// as they come, and from_file() maps one to an empty UniqueHandle.
using UniqueHandle = os::Unique<os::Kind<HANDLE, ::CloseHandle>>;
inline UniqueHandle from_file(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }
// A block from LocalAlloc or a call that allocates with it (FormatMessageW, the SID and security
// descriptor conversions, CommandLineToArgvW).
template <class T = void*> using UniqueLocal = os::Unique<os::Kind<T, ::LocalFree>>;
// A block from CoTaskMemAlloc, as the shell and COM calls return their strings.
template <class T> using UniqueCoTaskMem = os::Unique<os::Kind<T, ::CoTaskMemFree>>;
// A block from GlobalAlloc, as the clipboard takes it.
using UniqueGlobal = os::Unique<os::Kind<HGLOBAL, ::GlobalFree>>;
using UniqueModule = os::Unique<os::Kind<HMODULE, ::FreeLibrary>>;
// The process's environment block from GetEnvironmentStringsW.
using UniqueEnvironment = os::Unique<os::Kind<LPWCH, ::FreeEnvironmentStringsW>>;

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
