// The program's message box under Wine: its size against the screen, wrapping, scrolling, copying.
#include <gtest/gtest.h>

#include <cstring>

#include "os/win32.h"
#include "ui/win32/gui_support.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_box.h"

namespace {

using pi::test::clipboard;
using pi::test::set_clipboard;
using pi::ui::BoxKind;
using pi::ui::win32::MainWindow;
using pi::ui::win32::MESSAGE_TEXT_ID;

// The message of a failed PowerShell step: one run of 317 characters without a blank.
std::string failed_step_message() {
    std::string encoded;
    for (int i = 0; i < 317; ++i)
        encoded += "QWRkLVByaW50ZXIg"[i % 16];
    return "Installation failed:\nCommand failed with exit code 1: powershell.exe -NoProfile "
           "-ExecutionPolicy "
           "Bypass -EncodedCommand " +
           encoded + "\nAdd-Printer : Access is denied.\n\nLog: C:\\ProgramData\\Velmor\\install.log";
}

RECT work_area_of(HWND h) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Real key strokes, delivered to whichever window has the focus.
void press(std::initializer_list<WORD> keys) {
    std::vector<INPUT> in;
    for (WORD k : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        in.push_back(i);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = *--it;
        i.ki.dwFlags = KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    ::SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Shows a box over a main window on this thread while `inspect` runs on another with the box's
// handle; the box is closed with OK afterwards.
void with_box(BoxKind kind, const std::string& text,
              const std::function<void(HWND box, HWND owner)>& inspect) {
    MainWindow owner;
    owner.set_title("Printer Installer");
    owner.show();
    std::thread inspector([&] {
        HWND box = nullptr;
        for (int i = 0; i < 1000 && !box; ++i) {
            box = pi::test::find_own_box(L"Printer Installer");
            if (box && !::GetDlgItem(box, IDOK)) box = nullptr;
            if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!box) {
            ADD_FAILURE() << "no box";
            return;
        }
        inspect(box, owner.handle());
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    owner.message_box(kind, "Printer Installer", text);
    inspector.join();
    EXPECT_TRUE(::IsWindowEnabled(owner.handle())); // modal no more
}

TEST(OwnMessageBox, ALongRunWrapsInsideTwoThirdsOfTheWorkAreaAndShowsTheReason) {
    const std::string text = failed_step_message();
    with_box(BoxKind::error, text, [&](HWND box, HWND owner) {
        EXPECT_EQ(::GetWindow(box, GW_OWNER), owner);
        EXPECT_FALSE(::IsWindowEnabled(owner)); // modal to the main window
        RECT work = work_area_of(box), r;
        ::GetWindowRect(box, &r);
        EXPECT_LE(r.right - r.left, (work.right - work.left) * 2 / 3);
        EXPECT_GE(r.left, work.left);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        EXPECT_EQ(pi::test::box_text(box), text);
        EXPECT_EQ(pi::test::window_text(::GetDlgItem(box, IDOK)), L"OK");
        EXPECT_NE(::SendDlgItemMessageW(box, 20, STM_GETICON, 0, 0), 0); // the error picture

        // Every character of the text lies inside its control: the run broke into lines and
        // the reason after it is on screen.
        HWND t = ::GetDlgItem(box, MESSAGE_TEXT_ID);
        RECT tr;
        ::GetClientRect(t, &tr);
        EXPECT_FALSE(::GetWindowLongPtrW(t, GWL_STYLE) & WS_VSCROLL);
        auto length = ::GetWindowTextLengthW(t);
        auto lines = ::SendMessageW(t, EM_GETLINECOUNT, 0, 0);
        EXPECT_GE(lines, 6);
        for (WPARAM at : {WPARAM(0), WPARAM(length / 2), WPARAM(length - 1)}) {
            auto pos = ::SendMessageW(t, EM_POSFROMCHAR, at, 0);
            ASSERT_NE(pos, -1) << at;
            EXPECT_LE(static_cast<short>(LOWORD(pos)), tr.right) << at;
            EXPECT_LT(static_cast<short>(HIWORD(pos)), tr.bottom) << at;
        }
    });
}

TEST(OwnMessageBox, TextTallerThanTheScreenScrolls) {
    std::string text;
    for (int i = 1; i <= 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    text += "the end";
    with_box(BoxKind::info, text, [&](HWND box, HWND) {
        RECT work = work_area_of(box), r;
        ::GetWindowRect(box, &r);
        EXPECT_LE(r.bottom - r.top, work.bottom - work.top);
        EXPECT_GE(r.top, work.top);
        HWND t = ::GetDlgItem(box, MESSAGE_TEXT_ID);
        EXPECT_TRUE(::GetWindowLongPtrW(t, GWL_STYLE) & WS_VSCROLL);
        EXPECT_EQ(::SendMessageW(t, EM_GETLINECOUNT, 0, 0), 301);
        EXPECT_EQ(pi::test::box_text(box), text);
    });
}

// Ctrl+C with the button focused copies title, text and button as the system's boxes do; in the
// text, a selection is copied as it is and no selection copies the whole box again.
TEST(OwnMessageBox, CtrlCCopiesTheWholeBoxOrTheSelectedText) {
    const std::string text = "Installation failed:\nAdd-Printer : Access is denied.";
    const std::wstring whole = L"---------------------------\r\nPrinter Installer\r\n"
                               L"---------------------------\r\nInstallation failed:\r\nAdd-Printer : "
                               L"Access is denied.\r\n---------------------------\r\nOK\r\n"
                               L"---------------------------\r\n";
    with_box(BoxKind::error, text, [&](HWND box, HWND) {
        // The keyboard goes to the box's thread once it is the foreground window.
        ::SetForegroundWindow(box);
        for (int i = 0; i < 1000 && ::GetForegroundWindow() != box; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(::GetForegroundWindow(), box);
        // Each copy is read once the clipboard has changed, without holding it open meanwhile.
        auto copy = [] {
            set_clipboard(L"before");
            DWORD before = ::GetClipboardSequenceNumber();
            press({VK_CONTROL, 'C'});
            for (int i = 0; i < 1000 && ::GetClipboardSequenceNumber() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return clipboard();
        };
        EXPECT_EQ(copy(), whole);

        HWND t = ::GetDlgItem(box, MESSAGE_TEXT_ID);
        ::SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(t), TRUE);
        ::SendMessageW(t, EM_SETSEL, 22, 33); // "Add-Printer"
        EXPECT_EQ(copy(), L"Add-Printer");

        ::SendMessageW(t, EM_SETSEL, 0, 0);
        EXPECT_EQ(copy(), whole);

        // Enter closes the box even from the text, as OK would.
        press({VK_RETURN});
        for (int i = 0; i < 1000 && ::IsWindow(box); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(::IsWindow(box));
    });
}

} // namespace
