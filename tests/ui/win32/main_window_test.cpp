// The real window under Wine, with the real driver catalogue and the sample package.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>

#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "text/text.h"
#include "ui/app.h"
#include "ui/win32/gui_support.h"

namespace {

namespace fs = std::filesystem;
using pi::test::BoxAnswerer;
using pi::test::Gate;
using pi::test::GuiHarness;
using pi::test::pump_until;
using pi::test::window_text;
using pi::ui::Control;
using pi::ui::Part;
using pi::ui::win32::MainWindow;

const fs::path BIN_DIR = pi::os::u8path(PI_BIN_DIR);

RECT client_rect_of(HWND parent, HWND child) {
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST(MainWindow, OpensWithItsWidgetsInPlaceAndFillsTheModelList) {
    ASSERT_TRUE(fs::exists(BIN_DIR / "mx_driver.zip"));
    ASSERT_TRUE(fs::exists(BIN_DIR / "BLK.jpg"));
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    MainWindow& w = *h.window;
    EXPECT_EQ(window_text(h.hwnd()), L"Printer Installer");

    // 700 x 600 centred on the screen, where that lies on the work area (the test desktop is 1024 x 768).
    RECT client, frame;
    ::GetClientRect(h.hwnd(), &client);
    ::GetWindowRect(h.hwnd(), &frame);
    auto screen = MainWindow::system_screen_near(frame);
    RECT work = screen.work;
    ASSERT_GE(work.bottom - work.top, (frame.bottom - frame.top));
    EXPECT_EQ(client.right, w.scale(700));
    EXPECT_EQ(client.bottom, w.scale(600));
    auto origin = pi::ui::fitted_origin(
        {screen.monitor.left, screen.monitor.top, screen.monitor.right - screen.monitor.left,
         screen.monitor.bottom - screen.monitor.top},
        {work.left, work.top, work.right - work.left, work.bottom - work.top}, {w.scale(700), w.scale(600)},
        {frame.right - frame.left, frame.bottom - frame.top});
    EXPECT_EQ(frame.left, origin.x);
    EXPECT_EQ(frame.top, origin.y);
    MINMAXINFO info{};
    ::SendMessageW(h.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    RECT min{0, 0, w.scale(660), w.scale(560)};
    ::AdjustWindowRectExForDpi(&min, static_cast<DWORD>(::GetWindowLongPtrW(h.hwnd(), GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(h.hwnd(), GWL_EXSTYLE)),
                               ::GetDpiForWindow(h.hwnd()));
    EXPECT_EQ(info.ptMinTrackSize.x, min.right - min.left);
    EXPECT_EQ(info.ptMinTrackSize.y, min.bottom - min.top);

    const struct {
        Part part;
        const wchar_t* text;
    } captions[] = {
        {Part::header, L"Velmor Printer Installer"},
        {Part::subheader, L"...Cirrel Series Installer..."},
        {Part::card, L"Printer Details"},
        {Part::name_caption, L"Printer Name:"},
        {Part::ip_caption, L"Printer IP / Host:"},
        {Part::port_caption, L"Port Type:"},
        {Part::protocol_radio, L"LPR"},
        {Part::queue_caption, L"Queue Name:"},
        {Part::search_caption, L"Search Model:"},
        {Part::list_card, L"Driver Models"},
        {Part::install_button, L"Install Printer"},
        {Part::bundle_button, L"Export Support File"},
        {Part::log_button, L"Open Log Folder"},
        {Part::close_button, L"Close"},
    };
    for (const auto& c : captions) {
        ASSERT_TRUE(h.part(c.part)) << int(c.part);
        EXPECT_EQ(pi::test::shown_text(h.part(c.part)), c.text) << int(c.part);
        EXPECT_TRUE(::IsWindowVisible(h.part(c.part))) << int(c.part);
    }
    EXPECT_EQ(::SendMessageW(h.part(Part::protocol_radio), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(window_text(h.control(Control::queue_entry)), L"lp1");
    EXPECT_NE(::SendMessageW(h.hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
    RECT logo = client_rect_of(h.hwnd(), h.part(Part::logo));
    EXPECT_EQ(logo.right - logo.left, 300);
    EXPECT_EQ(logo.bottom - logo.top, 100);
    LOGFONTW header{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(h.part(Part::header), WM_GETFONT, 0, 0)),
                 sizeof header, &header);
    EXPECT_EQ(header.lfWeight, FW_BOLD);
    EXPECT_EQ(header.lfHeight, -::MulDiv(16, static_cast<int>(::GetDpiForWindow(h.hwnd())), 72));

    // Top to bottom: header, form, list, progress bar, status line, buttons; the fields inside their frames.
    auto top = [&](Part p) { return client_rect_of(h.hwnd(), h.part(p)).top; };
    auto bottom = [&](Part p) { return client_rect_of(h.hwnd(), h.part(p)).bottom; };
    EXPECT_LE(bottom(Part::logo), top(Part::card));
    EXPECT_LE(bottom(Part::card), top(Part::list_card));
    EXPECT_LE(bottom(Part::list_card), top(Part::progress));
    EXPECT_LE(bottom(Part::progress), top(Part::status_label));
    EXPECT_LE(bottom(Part::status_label), top(Part::install_button));
    EXPECT_LE(bottom(Part::install_button), client.bottom);
    for (Part p : {Part::name_entry, Part::ip_entry, Part::queue_entry, Part::search_entry}) {
        EXPECT_GT(top(p), top(Part::card)) << int(p);
        EXPECT_LT(bottom(p), bottom(Part::card)) << int(p);
    }
    EXPECT_GT(top(Part::model_listbox), top(Part::list_card));
    EXPECT_LT(bottom(Part::model_listbox), bottom(Part::list_card));

    ASSERT_TRUE(h.wait_until_prepared());
    ASSERT_TRUE(app.models_ready) << app.status_var;
    auto count = ::SendMessageW(h.control(Control::model_listbox), LB_GETCOUNT, 0, 0);
    EXPECT_GT(count, 0);
    EXPECT_EQ(static_cast<std::size_t>(count), app.all_models.size());
    EXPECT_EQ(w.items(), app.all_models);
    EXPECT_EQ(window_text(h.part(Part::status_label)),
              pi::win32::widen("Ready. Found " + std::to_string(count) + " printer models."));
    for (Control c : {Control::name_entry, Control::ip_entry, Control::queue_entry, Control::search_entry,
                      Control::model_listbox, Control::install_button, Control::bundle_button,
                      Control::log_button, Control::close_button})
        EXPECT_TRUE(::IsWindowEnabled(h.control(c))) << int(c);
    EXPECT_FALSE(w.progress_running());

    // Growing the window gives the list's frame all the extra height, and the list as many
    // whole rows of it as it holds.
    RECT list_before = client_rect_of(h.hwnd(), h.control(Control::model_listbox));
    RECT frame_before = client_rect_of(h.hwnd(), h.part(Part::list_card));
    RECT close_before = client_rect_of(h.hwnd(), h.control(Control::close_button));
    ::SetWindowPos(h.hwnd(), nullptr, 0, 0, frame.right - frame.left + 200, frame.bottom - frame.top + 150,
                   SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(pi::test::pump_pending(w));
    RECT list_after = client_rect_of(h.hwnd(), h.control(Control::model_listbox));
    RECT close_after = client_rect_of(h.hwnd(), h.control(Control::close_button));
    RECT frame_after = client_rect_of(h.hwnd(), h.part(Part::list_card));
    EXPECT_EQ(frame_after.bottom - frame_after.top, frame_before.bottom - frame_before.top + 150);
    const auto row = ::SendMessageW(h.control(Control::model_listbox), LB_GETITEMHEIGHT, 0, 0);
    EXPECT_NEAR(list_after.bottom - list_after.top, list_before.bottom - list_before.top + 150, row - 1);
    EXPECT_EQ(list_after.right - list_after.left, list_before.right - list_before.left + 200);
    EXPECT_EQ(close_after.top, close_before.top + 150);
    EXPECT_EQ(close_after.right, close_before.right + 200);

    // "Close" when idle removes the workspace and destroys the window.
    auto workspace = app.temp_dir;
    ::SendMessageW(h.control(Control::close_button), BM_CLICK, 0, 0);
    pump_until(
        w, [&] { return !w.handle(); }, std::chrono::seconds(5));
    EXPECT_EQ(w.handle(), nullptr);
    EXPECT_FALSE(fs::exists(workspace));
}

TEST(MainWindow, TypingInTheSearchEntryFiltersTheList) {
    GuiHarness h{BIN_DIR};
    auto& app = h.start();
    ASSERT_TRUE(h.wait_until_prepared());
    ASSERT_GE(app.all_models.size(), 2u);
    // A term from the middle of the last model, typed in upper case with a blank before it.
    const std::string& last = app.all_models.back();
    std::string term = last.substr(last.size() / 2, std::min<std::size_t>(3, last.size() - last.size() / 2));
    std::string typed = " " + term;
    for (auto& ch : typed)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<std::string> expected;
    for (const auto& m : app.all_models)
        if (pi::text::lower(m).find(pi::text::lower(pi::text::trim(typed))) != std::string::npos)
            expected.push_back(m);
    ASSERT_FALSE(expected.empty());

    HWND search = h.control(Control::search_entry);
    HWND list = h.control(Control::model_listbox);
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    for (char ch : typed) {
        // A key press as the edit control gets it: the character, then the key's release.
        ::SendMessageW(search, WM_CHAR, static_cast<WPARAM>(ch), 1);
        ::SendMessageW(search, WM_KEYUP, ::VkKeyScanW(static_cast<wchar_t>(ch)) & 0xFF, 0xC0000001);
    }
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    EXPECT_EQ(window_text(search), pi::win32::widen(typed));
    EXPECT_EQ(h.window->items(), expected);
    EXPECT_EQ(::SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);

    // Deleting the text with Backspace shows every model again.
    for (std::size_t i = 0; i < typed.size(); ++i) {
        ::SendMessageW(search, WM_CHAR, VK_BACK, 1);
        ::SendMessageW(search, WM_KEYUP, VK_BACK, 0xC0000001);
    }
    EXPECT_EQ(h.window->items(), app.all_models);
}

TEST(MainWindow, FailedPreparationShowsItsErrorBoxAndTheDriversFailedState) {
    BoxAnswerer answerer({L"Printer Installer"});
    GuiHarness h{BIN_DIR};
    h.driver_zip = h.tmp.path() / "missing" / "mx_driver.zip";
    auto& app = h.start();
    ASSERT_TRUE(pump_until(*h.window, [&] { return !app.loading_drivers && answerer.count() == 1; }));
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    auto boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string log_path = pi::os::utf8(app.log_file_path);
    EXPECT_EQ(boxes[0].text.rfind("Failed to prepare drivers:\n", 0), 0u) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(),
              std::string("Failed to prepare drivers:\n\n\nLog: ").size() + log_path.size());
    EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - log_path.size() - 7), "\n\nLog: " + log_path);
    EXPECT_EQ(window_text(h.part(Part::status_label)),
              pi::win32::widen("Failed to prepare drivers. See log: " + log_path));
    for (Control c : {Control::name_entry, Control::ip_entry, Control::queue_entry, Control::search_entry,
                      Control::model_listbox, Control::install_button})
        EXPECT_FALSE(::IsWindowEnabled(h.control(c))) << int(c);
    for (Control c :
         {Control::bundle_button, Control::log_button, Control::close_button, Control::protocol_radio})
        EXPECT_TRUE(::IsWindowEnabled(h.control(c))) << int(c);
    EXPECT_FALSE(h.window->progress_running());

    // The close box works in this state.
    auto workspace = app.temp_dir;
    ::PostMessageW(h.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return !h.window->handle(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(fs::exists(workspace));
}

TEST(MainWindow, ClosingWhileBusyShowsBusyAndKeepsEverything) {
    BoxAnswerer answerer({L"Busy"});
    GuiHarness h{BIN_DIR};
    h.gate = std::make_shared<Gate>();
    auto& app = h.start();
    ASSERT_TRUE(h.window->progress_running());

    ::PostMessageW(h.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return answerer.count() == 1; }, std::chrono::seconds(10)));
    ::PostMessageW(h.control(Control::close_button), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return answerer.count() == 2; }, std::chrono::seconds(10)));
    for (const auto& box : answerer.seen())
        EXPECT_EQ(box.text, "Please wait for the current operation to finish before closing the installer.");
    EXPECT_TRUE(::IsWindow(h.hwnd()));
    EXPECT_TRUE(fs::is_directory(app.temp_dir));

    h.gate->open();
    ASSERT_TRUE(h.wait_until_prepared());
    ::SendMessageW(h.control(Control::close_button), BM_CLICK, 0, 0);
    EXPECT_TRUE(pump_until(
        *h.window, [&] { return !h.window->handle(); }, std::chrono::seconds(5)));
    EXPECT_EQ(answerer.count(), 2u);
}

TEST(MainWindow, PostedCallbacksRunInOrderAndLeftoversAreFreedWithTheWindow) {
    MainWindow window;
    std::mutex m;
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                window.post([&, t, i] {
                    std::lock_guard lock(m);
                    ran.emplace_back(t, i);
                });
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(pump_until(window, [&] { return ran.size() == 400; }));
    std::vector<int> next(4, 0);
    for (auto [t, i] : ran)
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << t;

    // Queued but never run: destroying the window frees them.
    auto token = std::make_shared<int>(0);
    bool late = false;
    for (int i = 0; i < 10; ++i)
        window.post([token, &late] { late = true; });
    EXPECT_EQ(token.use_count(), 11);
    window.destroy();
    EXPECT_EQ(token.use_count(), 1);
    window.post([token, &late] { late = true; });
    EXPECT_EQ(token.use_count(), 1);
    pump_until(
        window, [] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(late);
}

TEST(MainWindow, DecodesJpegAndRefusesDamagedFiles) {
    MainWindow window;
    auto logo = window.decode_image(BIN_DIR / "BLK.jpg");
    EXPECT_EQ(logo.width, 600);
    EXPECT_EQ(logo.height, 200);
    EXPECT_EQ(logo.pixels.size(), 600u * 200u * 4u);
    // The logo's top band is dark, its middle left white.
    EXPECT_LT(logo.pixels[(2 * 600 + 300) * 4], 128);
    EXPECT_GT(logo.pixels[(30 * 600 + 10) * 4], 200);

    pi::test::TempDir tmp;
    pi::test::write_file(tmp.path() / "damaged.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
    EXPECT_THROW(window.decode_image(tmp.path() / "damaged.jpg"), std::system_error);
}

TEST(MainWindow, DamagedLogoIsLeftOutWithAWarning) {
    GuiHarness h{BIN_DIR};
    h.resources = h.tmp.path() / "resources";
    fs::create_directories(h.resources);
    pi::test::write_file(h.resources / "BLK.jpg", "not an image");
    h.gate = std::make_shared<Gate>();
    auto& app = h.start();
    EXPECT_EQ(h.part(Part::logo), nullptr);
    EXPECT_FALSE(app.logo.has_value());
    // No favicon.ico here: the window keeps the default icon, silently.
    EXPECT_EQ(::SendMessageW(h.hwnd(), WM_GETICON, ICON_SMALL, 0), 0);
    std::string log = pi::test::read_file(app.log_file_path);
    EXPECT_NE(log.find("WARNING: Failed to load logo image: "), std::string::npos) << log;
    EXPECT_EQ(log.find("iconbitmap"), std::string::npos) << log;
    // The title column starts where the logo would be.
    RECT header = client_rect_of(h.hwnd(), h.part(Part::header));
    EXPECT_EQ(header.left, h.window->scale(12 + 14));
}

TEST(MainWindow, SaveDialogCancelledOrAccepted) {
    pi::test::TempDir tmp;
    MainWindow window;
    window.show();
    pi::ui::SaveFileRequest request{"Save Support Bundle",
                                    ".zip",
                                    "ZIP files",
                                    "*.zip",
                                    tmp.path(),
                                    "printer_support_files_20260409_120000.zip"};
    {
        BoxAnswerer cancel({L"Save Support Bundle"}, IDCANCEL);
        EXPECT_EQ(window.save_file_dialog(request), std::nullopt);
        EXPECT_EQ(cancel.count(), 1u);
    }
    {
        BoxAnswerer accept({L"Save Support Bundle"}, IDOK);
        auto chosen = window.save_file_dialog(request);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->filename(), "printer_support_files_20260409_120000.zip");
        EXPECT_TRUE(fs::equivalent(chosen->parent_path(), tmp.path()));
    }
}

} // namespace
