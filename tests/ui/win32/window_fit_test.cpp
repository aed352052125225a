// The real window on screens of several sizes and scales: it fits the work area of its monitor,
// when it opens there and when it moves there from a monitor at 100 %.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "os/os.h"
#include "ui/main_layout.h"
#include "ui/win32/gui_support.h"

namespace {

namespace fs = std::filesystem;
using pi::test::GuiHarness;
using pi::ui::Control;
using pi::ui::Part;

const fs::path BIN_DIR = pi::os::u8path(PI_BIN_DIR);

bool inside(const RECT& outer, const RECT& r) {
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

std::string text_of(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + ")";
}

// What the frame adds to the client area. (Under Wine the frame keeps the system's scale when
// a test sends another one.)
SIZE frame_extra(HWND hwnd) {
    RECT frame, client;
    ::GetWindowRect(hwnd, &frame);
    ::GetClientRect(hwnd, &client);
    return {(frame.right - frame.left) - client.right, (frame.bottom - frame.top) - client.bottom};
}

// The system's message for a window that reaches a monitor of another scale, with the frame it
// suggests: the same corner, around the client area scaled.
void change_scale(HWND hwnd, int dpi, int from_dpi) {
    RECT frame, client;
    ::GetWindowRect(hwnd, &frame);
    ::GetClientRect(hwnd, &client);
    const SIZE extra = frame_extra(hwnd);
    RECT suggested{frame.left, frame.top, frame.left + ::MulDiv(client.right, dpi, from_dpi) + extra.cx,
                   frame.top + ::MulDiv(client.bottom, dpi, from_dpi) + extra.cy};
    ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

TEST(WindowFit, EveryButtonIsOnTheWorkAreaAtEveryScale) {
    struct Case {
        const char* screen;
        RECT work; // the monitor's work area: the screen less the taskbar
        int dpi;
    } cases[] = {
        {"1024 x 768 at 100 %", {0, 0, 1024, 728}, 96},
        {"800 x 600 at 100 %", {0, 0, 800, 560}, 96},
        {"1280 x 800 at 100 %", {0, 0, 1280, 760}, 96},
        {"1280 x 800 at 125 %", {0, 0, 1280, 760}, 120},
        {"1280 x 800 at 150 %", {0, 0, 1280, 760}, 144},
        {"1366 x 768 at 125 %", {0, 0, 1366, 728}, 120},
        {"1920 x 1080 at 150 %", {0, 0, 1920, 1040}, 144},
        {"1920 x 1080 at 175 %", {0, 0, 1920, 1040}, 168},
        {"1920 x 1080 at 200 %", {0, 0, 1920, 1040}, 192},
        {"1920 x 1080 at 200 %, taskbar on top", {0, 40, 1920, 1080}, 192},
        {"1920 x 1080 at 150 %, left of the main monitor", {-1920, 0, 0, 1040}, 144},
    };
    // Wine keeps a window within the size of its desktop (1024 x 768 for the tests): the largest
    // screen of the table for this test.
    pi::test::DisplayMode screen(1920, 1080);
    ASSERT_TRUE(screen.changed);
    for (const auto& c : cases) {
        for (bool opened_there : {true, false}) {
            SCOPED_TRACE(std::string(c.screen) +
                         (opened_there ? ", opened there" : ", moved there from 100 %"));
            GuiHarness h{BIN_DIR};
            h.gate = std::make_shared<pi::test::Gate>(); // the window as it first shows
            const RECT work = c.work;
            h.window->screen_near = [work](const RECT&) { return pi::ui::win32::ScreenArea{work, work}; };
            if (opened_there) change_scale(h.hwnd(), c.dpi, 96);
            h.start();
            if (!opened_there) change_scale(h.hwnd(), c.dpi, 96);
            ASSERT_EQ(h.window->dpi(), c.dpi);
            HWND hwnd = h.hwnd();

            RECT frame, client;
            ::GetWindowRect(hwnd, &frame);
            ::GetClientRect(hwnd, &client);
            ::MapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
            EXPECT_TRUE(inside(work, frame)) << text_of(frame);
            for (Control b : {Control::install_button, Control::bundle_button, Control::log_button,
                              Control::close_button}) {
                RECT r;
                ::GetWindowRect(h.control(b), &r);
                EXPECT_TRUE(inside(work, r) && inside(client, r)) << int(b) << " at " << text_of(r);
                EXPECT_GT(r.bottom - r.top, 0) << int(b);
            }
            // The list gave up height first and still shows a few models; where it would show
            // fewer than three, the logo gave way.
            RECT list;
            ::GetClientRect(h.control(Control::model_listbox), &list);
            auto row = ::SendMessageW(h.control(Control::model_listbox), LB_GETITEMHEIGHT, 0, 0);
            ASSERT_GT(row, 0);
            const bool logo = ::IsWindowVisible(h.part(Part::logo));
            if (logo) { // smaller perhaps, never out of shape
                RECT r;
                ::GetClientRect(h.part(Part::logo), &r);
                EXPECT_NEAR(r.right, 3 * r.bottom, 3) << r.right << " x " << r.bottom;
                EXPECT_LE(r.bottom, h.window->scale(100));
            }
            EXPECT_GE(list.bottom / row, 3) << list.bottom << " pixels of " << row << ", logo " << logo;
            if (!logo) { // the logo, at most its own height, would have left fewer than three
                EXPECT_LT(list.bottom, 3 * row + h.window->scale(100)) << "the logo had room";
            }

            // 700 x 600 and 660 x 560 wherever they fit; otherwise as much as the work area holds.
            const SIZE extra = frame_extra(hwnd);
            const int work_w = work.right - work.left, work_h = work.bottom - work.top;
            auto expected = [&](int px, int room) { return std::min(h.window->scale(px), room); };
            EXPECT_EQ(client.right - client.left, expected(700, work_w - extra.cx));
            EXPECT_EQ(client.bottom - client.top, expected(600, work_h - extra.cy));
            MINMAXINFO info{};
            ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
            EXPECT_EQ(info.ptMinTrackSize.x, expected(660, work_w - extra.cx) + extra.cx);
            EXPECT_EQ(info.ptMinTrackSize.y, expected(560, work_h - extra.cy) + extra.cy);
        }
    }
}

// The client-area rectangle of a child.
RECT placed(HWND parent, HWND child) {
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// How wide a control's text is in the control's own font, its access-key marks left out.
int text_width(HWND control, std::wstring text) {
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size.cx;
}
int text_width(HWND control) { return text_width(control, pi::test::shown_text(control)); }

void pump(GuiHarness& h) { ASSERT_TRUE(pi::test::pump_pending(*h.window)); }

void press_tab(GuiHarness& h) {
    MSG msg{::GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    h.window->dispatch(msg);
    pump(h);
}

// Screens as users have them, the taskbar (scaled with the screen) below, above or to the left.
struct Setting {
    int width, height, dpi;
    char taskbar; // 0: none, 'b', 't', 'l'
};

std::string name_of(const Setting& s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height) + " at " +
           std::to_string(s.dpi * 100 / 96) + " %" + (s.taskbar ? std::string(", taskbar ") + s.taskbar : "");
}

TEST(WindowFit, EveryControlIsReachableAndWholeOnEverySetUp) {
    std::vector<Setting> setups;
    for (auto [w, h] : {std::pair{800, 600}, {1280, 720}, {1366, 768}, {1920, 1080}})
        for (int dpi : {96, 120, 144, 168, 192})
            setups.push_back({w, h, dpi, 0});
    for (Setting s : {Setting{800, 600, 96, 'b'},
                      {800, 600, 120, 'b'},
                      {1366, 768, 144, 'b'},
                      {1280, 720, 168, 't'},
                      {1920, 1080, 192, 'l'}})
        setups.push_back(s);
    pi::test::DisplayMode display(1920, 1080);
    ASSERT_TRUE(display.changed);
    std::vector<std::string> scrolling, two_rows;
    for (const Setting& s : setups) {
        SCOPED_TRACE(name_of(s));
        const int bar = ::MulDiv(40, s.dpi, 96);
        RECT screen{0, 0, s.width, s.height}, work = screen;
        if (s.taskbar == 'b') work.bottom -= bar;
        if (s.taskbar == 't') work.top += bar;
        if (s.taskbar == 'l') work.left += bar;
        GuiHarness h{BIN_DIR};
        h.window->screen_near = [screen, work](const RECT&) {
            return pi::ui::win32::ScreenArea{screen, work};
        };
        change_scale(h.hwnd(), s.dpi, 96);
        auto& app = h.start();
        ASSERT_TRUE(h.wait_until_prepared());
        ASSERT_TRUE(app.models_ready);
        app.set_status("Readying installer. Log file: " + pi::os::utf8(app.log_file_path));
        pump(h);
        HWND hwnd = h.hwnd();
        auto& w = *h.window;
        EXPECT_EQ(w.scroll_position(), 0) << "opened scrolled";

        RECT frame, client;
        ::GetWindowRect(hwnd, &frame);
        ::GetClientRect(hwnd, &client);
        EXPECT_TRUE(inside(work, frame)) << text_of(frame);
        // The Part's position wherever that frame lies on the work area.
        const SIZE extra = frame_extra(hwnd);
        auto origin = pi::ui::fitted_origin(
            {0, 0, s.width, s.height}, {work.left, work.top, work.right - work.left, work.bottom - work.top},
            {client.right, client.bottom}, {frame.right - frame.left, frame.bottom - frame.top});
        EXPECT_EQ(frame.left, origin.x);
        EXPECT_EQ(frame.top, origin.y);
        EXPECT_EQ(client.right, std::min(w.scale(700), int(work.right - work.left - extra.cx)));

        // The list: at least three rows, and whole ones.
        HWND list = h.control(Control::model_listbox);
        RECT rows;
        ::GetClientRect(list, &rows);
        auto row = ::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        ASSERT_GT(row, 0);
        EXPECT_GE(rows.bottom / row, 3) << rows.bottom << " pixels of " << row;
        EXPECT_EQ(rows.bottom % row, 0) << rows.bottom << " pixels of " << row;

        // Texts no wider than their controls.
        for (Part p : {Part::install_button, Part::bundle_button, Part::log_button, Part::close_button}) {
            RECT r = placed(hwnd, h.part(p));
            EXPECT_LE(text_width(h.part(p)) + w.scale(4), r.right - r.left)
                << pi::win32::narrow(pi::test::shown_text(h.part(p)));
        }
        for (Part p : {Part::header, Part::subheader, Part::name_caption, Part::ip_caption,
                       Part::port_caption, Part::queue_caption, Part::search_caption, Part::protocol_radio}) {
            RECT r = placed(hwnd, h.part(p));
            EXPECT_LE(text_width(h.part(p)), r.right - r.left) << int(p);
            EXPECT_LE(r.right, client.right) << int(p);
        }
        // The status line: beside nothing, and the long log path on one line of its own at most.
        RECT status = placed(hwnd, h.part(Part::status_label));
        EXPECT_LE(status.right, client.right - w.scale(12));
        EXPECT_LE(status.bottom - status.top, 2 * (pi::test::text_height(h.part(Part::status_label))))
            << "the path was broken over lines";
        const auto lines = w.shown_status();
        EXPECT_GE(status.bottom - status.top,
                  static_cast<int>(lines.size()) * pi::test::text_height(h.part(Part::status_label)));
        for (const auto& line : lines)
            EXPECT_LE(text_width(h.part(Part::status_label), line), status.right - status.left)
                << pi::win32::narrow(line);

        // Every control that takes the focus is in view once Tab reaches it: the whole window scrolls.
        const bool scrolls = ::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL;
        if (scrolls) scrolling.push_back(name_of(s));
        if (placed(hwnd, h.part(Part::log_button)).top >= placed(hwnd, h.part(Part::install_button)).bottom)
            two_rows.push_back(name_of(s));
        w.focus(Control::name_entry);
        pump(h);
        std::vector<HWND> seen;
        for (int i = 0; i < 12; ++i) {
            HWND focused = ::GetFocus();
            if (std::find(seen.begin(), seen.end(), focused) != seen.end()) break;
            seen.push_back(focused);
            RECT r = placed(hwnd, focused);
            EXPECT_TRUE(inside(client, r)) << pi::win32::narrow(pi::test::window_text(focused)) << " at "
                                           << text_of(r) << " in " << text_of(client);
            press_tab(h);
        }
        for (Control c : {Control::install_button, Control::bundle_button, Control::log_button,
                          Control::close_button, Control::model_listbox, Control::search_entry})
            EXPECT_NE(std::find(seen.begin(), seen.end(), h.control(c)), seen.end()) << int(c);
        if (!scrolls) {
            EXPECT_EQ(w.scroll_position(), 0);
        }

        // Minimise and restore, maximise and restore: the frame as it was.
        ::GetWindowRect(hwnd, &frame);
        for (int away : {SW_MINIMIZE, SW_MAXIMIZE}) {
            ::ShowWindow(hwnd, away);
            pump(h);
            ::ShowWindow(hwnd, SW_RESTORE);
            pump(h);
            RECT after;
            ::GetWindowRect(hwnd, &after);
            EXPECT_EQ(text_of(after), text_of(frame)) << (away == SW_MINIMIZE ? "minimised" : "maximised");
        }
    }
    auto listed = [](const std::vector<std::string>& names) {
        std::string out = std::to_string(names.size()) + " set-ups:";
        for (const auto& name : names)
            out += "\n  " + name;
        return out + "\n";
    };
    std::cout << "The client area scrolls on " << listed(scrolling) << "The buttons are two by two on "
              << listed(two_rows);
}

// From a large monitor at 100 % to a smaller one at 150 %: the frame the system suggests lies on
// the small one, and it is that monitor's work area the window keeps to, during the move too (its
// minimum size from the monitor it is going to, not the one it leaves).
TEST(WindowFit, AMoveToAnotherMonitorKeepsToThatMonitor) {
    pi::test::DisplayMode display(1920, 1080);
    ASSERT_TRUE(display.changed);
    const pi::ui::win32::ScreenArea large{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        small{{-1280, 0, 0, 800}, {-1280, 0, 0, 760}};
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<pi::test::Gate>();
    h.window->screen_near = [&](const RECT& f) { return (f.left + f.right) / 2 < 0 ? small : large; };
    h.start();
    HWND hwnd = h.hwnd();
    RECT frame, client;
    ::GetWindowRect(hwnd, &frame);
    ASSERT_TRUE(inside(large.work, frame)) << text_of(frame);
    ::GetClientRect(hwnd, &client);
    const SIZE extra = frame_extra(hwnd);
    RECT suggested{small.work.left + 20, 10,
                   small.work.left + 20 + ::MulDiv(client.right, 144, 96) + extra.cx,
                   10 + ::MulDiv(client.bottom, 144, 96) + extra.cy};
    ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(h.window->dpi(), 144);
    ::GetWindowRect(hwnd, &frame);
    ::GetClientRect(hwnd, &client);
    EXPECT_TRUE(inside(small.work, frame)) << text_of(frame);
    EXPECT_EQ(client.right, h.window->scale(700));
    EXPECT_EQ(client.bottom, small.work.bottom - small.work.top - extra.cy);
}

} // namespace
