// The real window's habits under Wine: focus and Enter as in a dialog, search after a paste from
// the context menu, the logo at the window's scale, the progress bar at rest and the list's
// focus and disabled colours.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>
#include <vector>

#include "os/os.h"
#include "text/text.h"
#include "ui/resample.h"
#include "ui/win32/gui_support.h"
#include "ui/win32/handles.h"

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
        // An entry's text is selected, so that typing replaces it, as in a dialog.
        if (c.about != Control::model_listbox) {
            DWORD from = 1, to = 0;
            ::SendMessageW(h.control(c.about), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                           reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(from, 0u);
            EXPECT_EQ(to, static_cast<DWORD>(::GetWindowTextLengthW(h.control(c.about))));
        }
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

// Tab as the keyboard delivers it, through the window's dialog handling.
void press_tab(GuiHarness& h) {
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
}

// The push button that shows as the default one; null when none or several do.
HWND default_button(GuiHarness& h) {
    HWND found = nullptr;
    for (Control c :
         {Control::install_button, Control::bundle_button, Control::log_button, Control::close_button})
        if (button_type(h.control(c)) == BS_DEFPUSHBUTTON) {
            if (found) return nullptr;
            found = h.control(c);
        }
    return found;
}

TEST(WindowKeys, TheDefaultFrameFollowsTheFocusedButtonAndReturnsToInstallPrinter) {
    GuiHarness h{BIN_DIR};
    h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    ::SetFocus(h.control(Control::search_entry));
    const struct {
        Control focus, default_button;
    } steps[] = {
        {Control::model_listbox, Control::install_button}, {Control::install_button, Control::install_button},
        {Control::bundle_button, Control::bundle_button},  {Control::log_button, Control::log_button},
        {Control::close_button, Control::close_button},    {Control::name_entry, Control::install_button},
        {Control::ip_entry, Control::install_button},
    };
    // Twice round: the frame must survive a pass through the buttons.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::to_string(pass) + ": " + std::to_string(int(step.focus)));
            press_tab(h);
            ASSERT_EQ(::GetFocus(), h.control(step.focus));
            EXPECT_EQ(default_button(h), h.control(step.default_button));
        }
        // From the host entry on to the search entry, where the next pass starts.
        for (Control c : {Control::protocol_radio, Control::queue_entry, Control::search_entry}) {
            press_tab(h);
            ASSERT_EQ(::GetFocus(), h.control(c)) << int(c);
            EXPECT_EQ(default_button(h), h.control(Control::install_button));
        }
    }
}

// Alt and a letter, as the keyboard delivers it: the system character of the key.
void press_alt(GuiHarness& h, wchar_t letter) {
    ::PostMessageW(::GetFocus(), WM_SYSCHAR, letter, 0x20000001);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
}

TEST(WindowKeys, AltAndTheUnderlinedLetterReachesItsField) {
    GuiHarness h{BIN_DIR};
    h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    h.window->set_text(Control::name_entry, "Office 2");
    const struct {
        wchar_t letter;
        Control reached;
    } keys[] = {
        {L'n', Control::name_entry},  {L'h', Control::ip_entry},       {L't', Control::protocol_radio},
        {L'q', Control::queue_entry}, {L's', Control::search_entry},   {L'd', Control::model_listbox},
        {L'r', Control::name_entry},  {L'p', Control::protocol_radio}, {L'Q', Control::queue_entry},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(1, static_cast<char>(k.letter)));
        ::SetFocus(h.control(Control::close_button));
        press_alt(h, k.letter);
        EXPECT_EQ(::GetFocus(), h.control(k.reached));
        if (k.reached == Control::name_entry || k.reached == Control::queue_entry) {
            DWORD from = 1, to = 0;
            ::SendMessageW(h.control(k.reached), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                           reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(to - from, static_cast<DWORD>(::GetWindowTextLengthW(h.control(k.reached))));
        }
    }
    // A button's letter presses it.
    press_alt(h, L'l');
    EXPECT_EQ(h.opened.size(), 1u);
    // Every caption and button shows one underlined letter, each letter once.
    std::wstring letters;
    for (std::size_t i = 0; i < pi::ui::PART_COUNT; ++i) {
        std::wstring text = pi::test::window_text(h.part(static_cast<Part>(i)));
        auto amp = text.find(L'&');
        if (amp != std::wstring::npos && amp + 1 < text.size())
            letters += static_cast<wchar_t>(::towlower(text[amp + 1]));
    }
    EXPECT_EQ(letters.size(), 12u) << pi::win32::narrow(letters);
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end())
        << pi::win32::narrow(letters);
}

// A top-level window of another program, as far as ours can tell.
struct OtherWindow {
    HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  200, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ~OtherWindow() { ::DestroyWindow(hwnd); }
};

TEST(WindowFocus, ComesBackWhereItWasAfterMinimisingAndSwitchingAway) {
    GuiHarness h{BIN_DIR};
    h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    HWND hwnd = h.hwnd();
    const struct {
        const char* what;
        std::function<void()> leave, come_back;
    } ways[] = {
        // As the caption's buttons and the taskbar ask for it.
        {"minimise and restore", [&] { ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
         [&] { ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0); }},
        {"another program and back",
         [&] {
             static OtherWindow* other = nullptr;
             delete other;
             other = new OtherWindow;
             ::SetForegroundWindow(other->hwnd);
             ::SetActiveWindow(other->hwnd);
         },
         [&] {
             ::SetForegroundWindow(hwnd);
             ::SetActiveWindow(hwnd);
         }},
    };
    for (const auto& way : ways) {
        for (Control c : {Control::search_entry, Control::close_button, Control::queue_entry}) {
            SCOPED_TRACE(std::string(way.what) + ", " + std::to_string(int(c)));
            h.window->focus(Control::model_listbox); // where the last refusal put it
            ASSERT_TRUE(pi::test::pump_pending(*h.window));
            ::SetFocus(h.control(c)); // the user clicks into another control
            ASSERT_TRUE(pi::test::pump_pending(*h.window));
            way.leave();
            ASSERT_TRUE(pump_until(
                *h.window, [&] { return ::GetActiveWindow() != hwnd || ::IsIconic(hwnd); },
                std::chrono::seconds(5)));
            way.come_back();
            EXPECT_TRUE(pump_until(
                *h.window, [&] { return ::GetFocus() == h.control(c); }, std::chrono::seconds(5)))
                << ::GetFocus();
        }
    }
}

TEST(WindowBusy, ThePointerShowsTheWorkAndAControlKeepsTheFocus) {
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<Gate>();
    auto& app = h.start();
    HWND hwnd = h.hwnd();
    const HCURSOR working = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    // The pointer over the window's client area and over an enabled button.
    auto pointer_over = [&](HWND over) {
        ::SendMessageW(over, WM_SETCURSOR, reinterpret_cast<WPARAM>(over),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    };
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() != nullptr; }, std::chrono::seconds(5)));
    // While the drivers are prepared, "Open Log Folder" holds the focus: the form is disabled.
    EXPECT_EQ(::GetFocus(), h.control(Control::log_button));
    EXPECT_EQ(pointer_over(hwnd), working);
    EXPECT_EQ(pointer_over(h.control(Control::close_button)), working);
    h.gate->open();
    ASSERT_TRUE(h.wait_until_prepared());
    EXPECT_NE(pointer_over(hwnd), working);
    EXPECT_NE(pointer_over(h.control(Control::close_button)), working);

    // An installation from "Install Printer": the button is disabled, the focus moves on.
    ::SetFocus(h.control(Control::install_button));
    app.install_in_progress = true;
    app.start_busy("Installing printer...");
    EXPECT_EQ(::GetFocus(), h.control(Control::log_button));
    EXPECT_EQ(pointer_over(hwnd), working);
    // "Close", used while busy, keeps the focus through a switch to the taskbar and back.
    ::SetFocus(h.control(Control::close_button));
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() == h.control(Control::close_button); },
        std::chrono::seconds(5)));
    app.install_in_progress = false;
    app.stop_busy("Completed.");
    EXPECT_NE(pointer_over(hwnd), working);
}

// While the drivers are prepared "Install Printer" is disabled, and the port type is not: Enter on
// it presses nothing (a press would say the drivers are still loading).
TEST(WindowBusy, EnterWhileTheDriversLoadPressesNoDisabledButton) {
    BoxAnswerer answerer({L"Printer Installer"});
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<Gate>();
    h.start();
    HWND radio = h.control(Control::protocol_radio);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() != nullptr; }, std::chrono::seconds(5)));
    ASSERT_FALSE(::IsWindowEnabled(h.control(Control::install_button)));
    ASSERT_TRUE(::IsWindowEnabled(radio));
    ::SetFocus(radio);
    press_enter();
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    // A box that the press had asked for would come before this callback.
    bool drained = false;
    h.window->post([&] { drained = true; });
    ASSERT_TRUE(pump_until(*h.window, [&] { return drained; }));
    EXPECT_EQ(answerer.count(), 0u);
    EXPECT_EQ(::GetFocus(), radio);
    h.gate->open();
    ASSERT_TRUE(h.wait_until_prepared());
}

// The control that takes the focus while the user's is disabled stands in for it: once the work
// is done, the window gives the focus back to the user's own choice, not to the stand-in.
TEST(WindowBusy, TheFocusComesBackToTheUsersChoiceNotToItsStandIn) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    HWND hwnd = h.hwnd(), host = h.control(Control::ip_entry);
    ::SetFocus(host);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    app.install_in_progress = true;
    app.start_busy("Installing printer...");
    ASSERT_EQ(::GetFocus(), h.control(Control::log_button));
    // Still busy: the choice is disabled, so the stand-in gets the focus back.
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() == h.control(Control::log_button); }, std::chrono::seconds(5)))
        << ::GetFocus();
    app.install_in_progress = false;
    app.stop_busy("Completed.");
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return ::GetFocus() == host; }, std::chrono::seconds(5)))
        << ::GetFocus();
}

// Screen readers learn of a change of the status line from its live-region event.
std::vector<HWND> announced;
void CALLBACK on_win_event(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) announced.push_back(hwnd);
}

TEST(WindowAccess, EachChangeOfTheStatusLineIsAnnounced) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    HWINEVENTHOOK hook =
        ::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                          on_win_event, ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook);
    announced.clear();
    app.set_status("Installing printer...");
    app.ui_status("Creating port...");
    app.set_status("Completed.");
    HWND status = h.part(Part::status_label);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return announced.size() >= 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(announced, (std::vector<HWND>{status, status, status}));
    ::UnhookWinEvent(hook);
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
    // The edit control's own menu; P chooses "Paste".
    pi::test::MenuChooser chooser(L'P');
    ::PostMessageW(search, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(search),
                   MAKELPARAM(r.left + 5, r.top + 5));
    bool filtered = pump_until(
        *h.window, [&] { return h.window->items() == expected; }, std::chrono::seconds(10));
    EXPECT_TRUE(chooser.join()) << "no context menu came up";
    EXPECT_TRUE(filtered);
    EXPECT_EQ(pi::test::window_text(search), pi::win32::widen(term));
}

TEST(WindowScale, TheLogoIs300By100LogicalPixelsAtEveryScale) {
    pi::test::DisplayMode screen(1920, 1080);
    ASSERT_TRUE(screen.changed);
    GuiHarness h{BIN_DIR};
    h.window->screen_near = [](const RECT&) {
        return pi::ui::win32::ScreenArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    };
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
        // At 200 % a window as high as Wine lets it be (the height of the desktop) is too low
        // for the logo: the header shows its title lines only.
        if (dpi < 192) {
            EXPECT_EQ(logo_size(), (std::pair{300L * dpi / 96, 100L * dpi / 96}));
        }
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

// A path too long for the status line shows shortened; its context menu copies the whole text.
TEST(WindowStatus, ItsContextMenuCopiesTheWholeText) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    const std::string whole = "Completed. Log: C:\\ProgramData\\" + std::string(200, 'x') + "\\install.log";
    app.set_status(whole);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    HWND status = h.part(Part::status_label);
    EXPECT_EQ(pi::test::window_text(status), pi::win32::widen(whole));
    RECT shown;
    ::GetClientRect(status, &shown);
    EXPECT_LE(shown.bottom, 2 * pi::test::text_height(status)) << "the path was broken over lines";
    set_clipboard(L"before");

    // The status line's menu; C chooses "Copy".
    pi::test::MenuChooser chooser(L'C');
    RECT r;
    ::GetWindowRect(status, &r);
    ::PostMessageW(h.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(status),
                   MAKELPARAM(r.left + 5, r.top + 5));
    bool copied = pump_until(
        *h.window, [&] { return pi::test::clipboard() == pi::win32::widen(whole); },
        std::chrono::seconds(10));
    EXPECT_TRUE(chooser.join()) << "no context menu came up";
    EXPECT_TRUE(copied) << pi::win32::narrow(pi::test::clipboard());
}

// The colours of one item of the list as the list paints it.
std::vector<COLORREF> item_pixels(HWND list, int index) {
    RECT item{}, client;
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    ::GetClientRect(list, &client);
    using namespace pi::ui::win32;
    WindowDc screen(list);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    Selection drawn(memory.get(), bitmap.get());
    ::SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT | PRF_ERASEBKGND);
    std::vector<COLORREF> out;
    for (int y = item.top; y < item.bottom; ++y)
        for (int x = item.left; x < item.right; ++x)
            out.push_back(::GetPixel(memory.get(), x, y));
    return out;
}

std::size_t count_of(const std::vector<COLORREF>& pixels, int colour) {
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), ::GetSysColor(colour)));
}

TEST(WindowList, ShowsTheKeyboardFocusAndADisabledSelectionInTheDisabledColours) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    ASSERT_TRUE(app.models_ready);
    HWND list = h.control(Control::model_listbox);
    ASSERT_GE(::SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    ::SendMessageW(list, LB_SETCURSEL, 1, 0);
    h.window->focus(Control::name_entry);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    const auto selected = item_pixels(list, 1), other = item_pixels(list, 2);
    RECT item{};
    ::SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    // The item's top edge, where a focus rectangle runs and no text reaches.
    auto top_edge = [width =
                         static_cast<std::size_t>(item.right - item.left)](const std::vector<COLORREF>& p) {
        return std::vector<COLORREF>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(width));
    };
    // Selected without the focus: the highlight, edge to edge.
    EXPECT_EQ(count_of(top_edge(selected), COLOR_HIGHLIGHT), top_edge(selected).size());
    EXPECT_GT(count_of(selected, COLOR_HIGHLIGHT), selected.size() / 2);

    // With the focus (Tab from the search entry), the focused item shows its focus rectangle
    // on its edge; the other items are unchanged.
    h.window->focus(Control::search_entry);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    MSG tab{::GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    h.window->dispatch(tab);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    ASSERT_EQ(::GetFocus(), list);
    const auto focused = item_pixels(list, 1);
    EXPECT_LT(count_of(top_edge(focused), COLOR_HIGHLIGHT), top_edge(focused).size() * 3 / 4)
        << "no focus cue on the focused item";
    EXPECT_EQ(item_pixels(list, 2), other);

    // Disabled: the selection is still shown, in the disabled colours and not the highlight.
    h.window->set_enabled(Control::model_listbox, false);
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    const auto disabled = item_pixels(list, 1);
    EXPECT_EQ(count_of(disabled, COLOR_HIGHLIGHT), 0u);
    EXPECT_GT(count_of(disabled, COLOR_BTNFACE), disabled.size() / 2);
    EXPECT_GT(count_of(disabled, COLOR_GRAYTEXT), 0u);
    EXPECT_EQ(h.window->selection(), std::optional<std::size_t>(1));
}

} // namespace
