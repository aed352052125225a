// The real window's habits under Wine: focus and Enter as in a dialog, search after a paste from
// the context menu, the logo at the window's scale and the progress bar at rest.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "os/os.h"
#include "os/text.h"
#include "ui/resample.h"
#include "ui/win32/handles.h"
#include "win32/gui_support.h"

namespace {

namespace fs = std::filesystem;
using pi::test::BoxAnswerer;
using pi::test::Gate;
using pi::test::GuiHarness;
using pi::test::pump_until;
using pi::test::set_clipboard;
using pi::ui::Control;
using pi::ui::Part;

const fs::path BIN_DIR = pi::os::u8path(PI_BIN_DIR);

// Enter as the keyboard delivers it: a key press queued for the control with the focus.
void press_enter() { ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001); }

LONG_PTR button_type(HWND button) { return ::GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK; }

TEST(WindowKeys, FocusStartsOnTheNameAndEnterInAFieldPressesInstallPrinter) {
    BoxAnswerer answerer({L"Printer Installer"});
    GuiHarness h{BIN_DIR};
    h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() == h.control(Control::name_entry); }, std::chrono::seconds(5)));
    EXPECT_EQ(button_type(h.control(Control::install_button)), BS_DEFPUSHBUTTON);

    // Each refusal comes from Enter in another field; once its box is answered, the focus is on
    // the field the message is about.
    struct Case {
        const char* what;
        Control enter_in;
        const char *name, *host, *queue;
        bool model;
        const char* message;
        Control about;
    } cases[] = {
        {"no model", Control::ip_entry, "", "", "lp1", false, "Please select a printer model from the list.",
         Control::model_listbox},
        {"no name", Control::queue_entry, "", "10.0.0.5", "lp1", true, "Please enter the printer name.",
         Control::name_entry},
        {"bad host", Control::name_entry, "P", "a..b", "lp1", true, "Enter a valid IP address or hostname.",
         Control::ip_entry},
        {"bad queue", Control::model_listbox, "P", "10.0.0.5", "lp 1", true,
         "Queue name may only contain letters, numbers, dots, underscores, and hyphens.",
         Control::queue_entry},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        h.window->set_text(Control::name_entry, c.name);
        h.window->set_text(Control::ip_entry, c.host);
        h.window->set_text(Control::queue_entry, c.queue);
        ::SendMessageW(h.control(Control::model_listbox), LB_SETCURSEL, c.model ? 0 : static_cast<WPARAM>(-1),
                       0);
        ::SetFocus(h.control(c.enter_in));
        press_enter();
        ASSERT_TRUE(pump_until(
            *h.window, [&] { return answerer.count() == i + 1 && ::GetFocus() == h.control(c.about); },
            std::chrono::seconds(10)))
            << answerer.count() << " boxes";
        EXPECT_EQ(answerer.seen().back().text, c.message);
    }
}

TEST(WindowKeys, EnterOnAnotherFocusedButtonPressesThatButton) {
    BoxAnswerer answerer({L"Printer Installer"});
    GuiHarness h{BIN_DIR};
    h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    HWND log_button = h.control(Control::log_button), install = h.control(Control::install_button);
    ::SetFocus(log_button);
    EXPECT_EQ(button_type(log_button), BS_DEFPUSHBUTTON); // the focused button looks the default one
    EXPECT_EQ(button_type(install), BS_PUSHBUTTON);
    press_enter();
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return h.opened.size() == 1; }, std::chrono::seconds(5)));
    // Had "Install Printer" been pressed, its refusal box would come before this callback.
    bool drained = false;
    h.window->post([&] { drained = true; });
    ASSERT_TRUE(pump_until(*h.window, [&] { return drained; }));
    EXPECT_EQ(answerer.count(), 0u);
    ::SetFocus(h.control(Control::search_entry));
    EXPECT_EQ(button_type(log_button), BS_PUSHBUTTON);
    EXPECT_EQ(button_type(install), BS_DEFPUSHBUTTON);
}

// A paste from the entry's context menu sends no key release: the list follows the text all the same.
TEST(WindowSearch, PasteFromTheContextMenuFiltersTheList) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    const std::string& last = app.all_models.back();
    const std::string term = last.substr(last.size() / 2);
    std::vector<std::string> expected;
    for (const auto& m : app.all_models)
        if (pi::text::lower(m).find(pi::text::lower(term)) != std::string::npos) expected.push_back(m);
    ASSERT_LT(expected.size(), app.all_models.size());
    set_clipboard(pi::win32::widen(term));

    HWND search = h.control(Control::search_entry);
    ::SetFocus(search);
    RECT r;
    ::GetWindowRect(search, &r);
    std::atomic<bool> chose{false};
    std::thread chooser([&] {
        // The edit control's own menu; P chooses "Paste".
        for (int i = 0; i < 500 && !chose; ++i) {
            HWND menu = ::FindWindowW(L"#32768", nullptr);
            DWORD pid = 0;
            if (menu) ::GetWindowThreadProcessId(menu, &pid);
            if (menu && pid == ::GetCurrentProcessId() && ::IsWindowVisible(menu)) {
                ::PostMessageW(menu, WM_KEYDOWN, 'P', 0);
                chose = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ::PostMessageW(search, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(search),
                   MAKELPARAM(r.left + 5, r.top + 5));
    bool filtered = pump_until(
        *h.window, [&] { return h.window->items() == expected; }, std::chrono::seconds(10));
    chooser.join();
    EXPECT_TRUE(chose);
    EXPECT_TRUE(filtered);
    EXPECT_EQ(pi::test::window_text(search), pi::win32::widen(term));
}

TEST(WindowScale, TheLogoIs300By100LogicalPixelsAtEveryScale) {
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<Gate>();
    auto& app = h.start();
    const auto source = h.window->decode_image(BIN_DIR / "BLK.jpg");
    auto logo_size = [&] {
        RECT r;
        ::GetClientRect(h.part(Part::logo), &r);
        return std::pair{r.right, r.bottom};
    };
    ASSERT_EQ(h.window->dpi(), 96);
    EXPECT_EQ(logo_size(), (std::pair{300L, 100L}));

    // Moving to a monitor at 200 %: the system sends the new scale and a suggested frame.
    for (int dpi : {192, 144, 96}) {
        SCOPED_TRACE(dpi);
        RECT frame;
        ::GetWindowRect(h.hwnd(), &frame);
        RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * dpi / 96,
                       frame.top + (frame.bottom - frame.top) * dpi / 96};
        ::SendMessageW(h.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(logo_size(), (std::pair{300L * dpi / 96, 100L * dpi / 96}));
        ASSERT_TRUE(app.logo.has_value());
        // Drawn from the source picture at that size, not from the picture of the previous scale.
        EXPECT_EQ(app.logo->pixels, pi::ui::resize_lanczos(source, 300 * dpi / 96, 100 * dpi / 96).pixels);
    }
}

// How many pixels of the bar show the highlight colour of the moving block.
int highlighted_pixels(HWND bar) {
    RECT r;
    ::GetClientRect(bar, &r);
    using namespace pi::ui::win32;
    WindowDc screen(bar);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), r.right, r.bottom));
    Selection drawn(memory.get(), bitmap.get());
    ::SendMessageW(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT | PRF_ERASEBKGND);
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    int n = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            n += ::GetPixel(memory.get(), x, y) == highlight;
    return n;
}

TEST(WindowProgress, TheBarShowsItsBlockWhileBusyAndIsEmptyWhenStopped) {
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<Gate>();
    h.start();
    HWND bar = h.part(Part::progress);
    EXPECT_TRUE(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return highlighted_pixels(bar) > 0; }, std::chrono::seconds(5)));
    h.gate->open();
    ASSERT_TRUE(h.wait_until_prepared());
    // Windows keeps drawing a stopped marquee's block where it stood; without the style and at
    // position 0 the bar draws empty. (Wine draws a stopped marquee empty either way.)
    EXPECT_FALSE(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(highlighted_pixels(bar), 0);
}

} // namespace
