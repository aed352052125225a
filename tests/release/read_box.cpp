// Waits until PrinterInstaller.exe shows one of its boxes titled "Printer Installer", prints the
// box's text (UTF-8, CR LF as shown) and presses its OK button. The test's time-out bounds the wait.
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_support/printer_installer_window.h"

namespace {

using pi::test::is_printer_installer;

BOOL CALLBACK find_box(HWND h, LPARAM found) {
    wchar_t cls[16] = {}, title[64] = {};
    ::GetClassNameW(h, cls, 16);
    ::GetWindowTextW(h, title, 64);
    if (std::wstring(cls) != L"#32770" || std::wstring(title) != L"Printer Installer" ||
        !::IsWindowVisible(h) || !is_printer_installer(h))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = h;
    return FALSE;
}

} // namespace

int wmain() {
    HWND box = nullptr;
    while (!box) {
        ::EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
        if (!box) ::Sleep(50);
    }
    // The text of another process's control comes by message; GetWindowTextW would not fetch it.
    HWND text = ::GetDlgItem(box, 0xFFFF);
    std::wstring s(static_cast<std::size_t>(::SendMessageW(text, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(
        ::SendMessageW(text, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
    std::string out(static_cast<std::size_t>(::WideCharToMultiByte(
                        CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    return 0;
}
