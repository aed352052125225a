// For the small Windows programs that drive PrinterInstaller.exe from outside, as a user would:
// which top-level windows are the program's.
#pragma once

#include <windows.h>

#include <string>

namespace pi::test {

// Whether `h` belongs to a process whose image is named PrinterInstaller.exe.
inline bool is_printer_installer(HWND h) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(h, &pid);
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool named = ::QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    ::CloseHandle(process);
    const std::wstring image = named ? std::wstring(path, size) : L"";
    const std::wstring tail = L"\\PrinterInstaller.exe";
    return image.size() >= tail.size() &&
           ::lstrcmpiW(image.c_str() + image.size() - tail.size(), tail.c_str()) == 0;
}

} // namespace pi::test
