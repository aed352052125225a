// The real window on screens of several sizes and scales: it fits the work area of its monitor,
// when it opens there and when it moves there from a monitor at 100 %.
#include <gtest/gtest.h>

#include <windows.h>

#include "os/os.h"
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
            h.window->work_area_near = [work](const RECT&) { return work; };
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
            EXPECT_GE(list.bottom / row, logo ? 3 : 2)
                << list.bottom << " pixels of " << row << ", logo " << logo;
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

// From a large monitor at 100 % to a smaller one at 150 %: the frame the system suggests lies on
// the small one, and it is that monitor's work area the window keeps to, during the move too (its
// minimum size from the monitor it is going to, not the one it leaves).
TEST(WindowFit, AMoveToAnotherMonitorKeepsToThatMonitor) {
    pi::test::DisplayMode screen(1920, 1080);
    ASSERT_TRUE(screen.changed);
    const RECT large{0, 0, 1920, 1040}, small{-1280, 0, 0, 760};
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<pi::test::Gate>();
    h.window->work_area_near = [&](const RECT& f) { return (f.left + f.right) / 2 < 0 ? small : large; };
    h.start();
    HWND hwnd = h.hwnd();
    RECT frame, client;
    ::GetWindowRect(hwnd, &frame);
    ASSERT_TRUE(inside(large, frame)) << text_of(frame);
    ::GetClientRect(hwnd, &client);
    const SIZE extra = frame_extra(hwnd);
    RECT suggested{small.left + 20, 10, small.left + 20 + ::MulDiv(client.right, 144, 96) + extra.cx,
                   10 + ::MulDiv(client.bottom, 144, 96) + extra.cy};
    ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(h.window->dpi(), 144);
    ::GetWindowRect(hwnd, &frame);
    ::GetClientRect(hwnd, &client);
    EXPECT_TRUE(inside(small, frame)) << text_of(frame);
    EXPECT_EQ(client.right, h.window->scale(700));
    EXPECT_EQ(client.bottom, small.bottom - small.top - extra.cy);
}

} // namespace
