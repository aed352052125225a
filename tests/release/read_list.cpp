// Prints the items of the model list in PrinterInstaller.exe's main window, one per line (UTF-8),
// once the list holds any; the caller's time limit bounds the wait.
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_support/printer_installer_window.h"

namespace {

using pi::test::is_printer_installer;

// Stores the first child list box in the HWND that `found` points to and returns FALSE to end the
// enumeration; with no match that HWND stays null.
BOOL CALLBACK find_list(HWND h, LPARAM found) {
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (::lstrcmpiW(cls, L"ListBox") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = h;
    return FALSE;
}

// Accepts a window only once its list has items. Until then `found` is left untouched, so wmain
// sleeps 50 ms and enumerates again.
BOOL CALLBACK find_window(HWND h, LPARAM found) {
    wchar_t title[64] = {};
    ::GetWindowTextW(h, title, 64);
    if (std::wstring(title) != L"Printer Installer" || !::IsWindowVisible(h) || !is_printer_installer(h))
        return TRUE;
    HWND list = nullptr;
    ::EnumChildWindows(h, find_list, reinterpret_cast<LPARAM>(&list));
    // LB_GETCOUNT gives 0 for an empty list and LB_ERR (-1) on failure; `<= 0` covers both.
    if (!list || ::SendMessageW(list, LB_GETCOUNT, 0, 0) <= 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = list;
    return FALSE;
}

} // namespace

int wmain() {
    HWND list = nullptr;
    while (!list) {
        ::EnumWindows(find_window, reinterpret_cast<LPARAM>(&list));
        if (!list) ::Sleep(50);
    }
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence the + 1:
        // "abc" needs a buffer of 4, and the resize to the returned 3 drops the null again.
        std::wstring s(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        s.resize(static_cast<std::size_t>(
            ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()))));
        std::string out(static_cast<std::size_t>(::WideCharToMultiByte(
                            CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr)),
                        '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                              static_cast<int>(out.size()), nullptr, nullptr);
        std::printf("%s\n", out.c_str());
    }
    std::fflush(stdout);
    return 0;
}
