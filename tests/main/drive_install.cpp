// Fills in PrinterInstaller.exe's window as a user would and presses "Install Printer": the
// printer's name and host from the arguments (the queue keeps its proposal), the first model of
// the list. Waits for the window; the test's time-out bounds the wait.
// Usage: drive_install.exe <printer name> <host>
#include <windows.h>

#include <string>

#include "test_support/printer_installer_window.h"

namespace {

using pi::test::is_printer_installer;

// Another process's window text comes by message.
std::wstring text_of(HWND h) {
    std::wstring s(static_cast<std::size_t>(::SendMessageW(h, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(
        ::SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
    return s;
}

BOOL CALLBACK find_main(HWND h, LPARAM found) {
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (std::wstring(cls) == L"#32770" || !::IsWindowVisible(h) || text_of(h) != L"Printer Installer" ||
        !is_printer_installer(h))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = h;
    return FALSE;
}

struct Search {
    std::wstring cls, text;
    HWND found = nullptr;
};

BOOL CALLBACK find_child(HWND h, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    wchar_t cls[32] = {};
    ::GetClassNameW(h, cls, 32);
    if (::lstrcmpiW(cls, s->cls.c_str()) != 0 || (!s->text.empty() && text_of(h) != s->text)) return TRUE;
    s->found = h;
    return FALSE;
}

HWND child(HWND main, const wchar_t* cls, const wchar_t* text) {
    Search s{cls, text};
    ::EnumChildWindows(main, find_child, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Each caption comes just before its field.
HWND field_after(HWND main, const wchar_t* caption) {
    HWND label = child(main, L"Static", caption);
    return label ? ::GetWindow(label, GW_HWNDNEXT) : nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    HWND main = nullptr;
    while (!main) {
        ::EnumWindows(find_main, reinterpret_cast<LPARAM>(&main));
        if (!main) ::Sleep(50);
    }
    HWND name = field_after(main, L"Printer &Name:"), host = field_after(main, L"Printer IP / &Host:");
    HWND list = child(main, L"ListBox", L""), install = child(main, L"Button", L"&Install Printer");
    if (!name || !host || !list || !install) return 3;
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[1]));
    ::SendMessageW(host, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
    if (::SendMessageW(list, LB_SETCURSEL, 0, 0) == LB_ERR) return 4;
    ::SendMessageW(install, BM_CLICK, 0, 0);
    return 0;
}
