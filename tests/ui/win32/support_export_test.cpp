// "Export Support File" through the real window under Wine, with the save dialog answered by the
// test and winsim as Windows PowerShell.
#include <gtest/gtest.h>

#include <regex>

#include "archive/zip.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "ui/app.h"
#include "ui/win32/gui_support.h"

namespace {

namespace fs = std::filesystem;
using pi::test::BoxAnswerer;
using pi::test::pump_until;
using pi::test::window_text;
using pi::ui::Control;
using pi::ui::Part;
using pi::ui::win32::MainWindow;

// Passed to window_test_system for every harness; PI_BIN_DIR is a macro set by the build.
const fs::path BIN_DIR = pi::os::u8path(PI_BIN_DIR);

// Answers the save dialog once: notes the proposed file name, then types `answer` into the
// name field and presses Save, or presses Cancel when `answer` is empty.
class SaveDialogAnswerer {
  public:
    explicit SaveDialogAnswerer(std::wstring answer)
        : answer_(std::move(answer)), thread_([this] { run(); }) {}
    // A test that ends before any dialog appears still gets here, so stop_ ends the polling in
    // run() first. The join must follow, because destroying a joinable std::thread terminates the
    // program.
    ~SaveDialogAnswerer() {
        stop_ = true;
        thread_.join();
    }
    bool answered() const { return answered_; }
    // Returns a copy made under the lock, since run() writes the string on the other thread. It is
    // empty until the dialog has been found.
    std::string proposed() const {
        std::lock_guard lock(mutex_);
        return proposed_;
    }

  private:
    static BOOL CALLBACK find_name_field(HWND child, LPARAM found) {
        wchar_t cls[32] = {};
        ::GetClassNameW(child, cls, 32);
        // The field is recognised by its text, not its id: find() == 0 means the text begins with
        // the prefix. An edit field that is still blank does not match, so run() keeps polling
        // until the proposed name is in place.
        if (::lstrcmpiW(cls, L"Edit") == 0 && ::IsWindowVisible(child) &&
            window_text(child).find(L"printer_support_files_") == 0) {
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        }
        return TRUE;
    }

    // Only this process's dialog: other GUI tests may show one of the same title.
    static HWND own_save_dialog() {
        // Only a lambda without captures converts to the callback pointer EnumWindows takes, so
        // the result travels through the LPARAM.
        struct Search {
            HWND found = nullptr;
        } search;
        ::EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                DWORD pid = 0;
                ::GetWindowThreadProcessId(w, &pid);
                // Room for 15 characters and the terminator. A longer class name arrives cut off
                // and cannot equal the six characters of the dialog class.
                wchar_t cls[16] = {};
                ::GetClassNameW(w, cls, 16);
                if (pid != ::GetCurrentProcessId() || ::lstrcmpW(cls, L"#32770") != 0 ||
                    !::IsWindowVisible(w) || window_text(w) != L"Save Support Bundle")
                    return TRUE;
                reinterpret_cast<Search*>(p)->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void run() {
        while (!stop_ && !answered_) {
            HWND dialog = own_save_dialog();
            HWND name = nullptr;
            if (dialog) ::EnumChildWindows(dialog, find_name_field, reinterpret_cast<LPARAM>(&name));
            // Covers both a missing dialog and one whose name field is not filled yet; either way
            // the search starts afresh after 10 ms.
            if (!name) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            {
                // The lock ends with this block, before SendMessageW below waits for the dialog's
                // thread. Held across that call, it could deadlock with that thread waiting in
                // proposed().
                std::lock_guard lock(mutex_);
                proposed_ = pi::win32::narrow(window_text(name));
            }
            // The text is sent, so it is in the field before the button message is queued. The
            // click is posted, so this thread does not wait while the dialog closes.
            int button = answer_.empty() ? IDCANCEL : IDOK;
            if (!answer_.empty())
                ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer_.c_str()));
            ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
            // Set last: whoever sees answered() return true can rely on proposed() holding the
            // name. It also ends the loop, so one object answers one dialog.
            answered_ = true;
        }
    }

    std::wstring answer_;
    mutable std::mutex mutex_;
    std::string proposed_;
    std::atomic<bool> stop_{false}, answered_{false};
    // Must stay the last member. Members are initialised in declaration order and run() starts at
    // once, using the answer, the mutex and both flags.
    std::thread thread_;
};

class ExportHarness {
  public:
    pi::test::TempDir tmp;
    pi::winsim::Sim sim;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    std::unique_ptr<pi::ui::PrinterInstallerApp> app;

    // The order matters: loading is pumped to its end while the app still exists, then the app
    // goes before the window it refers to. The log is closed before tmp is destroyed, as members
    // are destroyed only after this body.
    ~ExportHarness() {
        if (app && app->loading_drivers) pump_until(*window, [this] { return !app->loading_drivers; });
        app.reset();
        window.reset();
        pi::log::close();
    }

    // Separate from construction so that a test can prepare the simulated system first, as the
    // printer list below is. Returns after waiting for the drivers to load; the result of that
    // wait is not checked here.
    pi::ui::PrinterInstallerApp& start() {
        pi::ui::AppSystem s = pi::test::window_test_system(tmp.path(), BIN_DIR);
        app = std::make_unique<pi::ui::PrinterInstallerApp>(*window, s);
        window->show();
        pump_until(*window, [this] { return !app->loading_drivers; });
        return *app;
    }
    std::string status() const { return pi::win32::narrow(window_text(window->part(Part::status_label))); }
};

TEST(SupportExportWindow, TheChosenFileGetsTheArchiveAndTheWindowSaysWhere) {
    ExportHarness h;
    pi::winsim::State st;
    st.printers = {{"Office", "Cirrel C300 PCL6", "10.0.0.5"}};
    h.sim.set_state(st);
    auto& app = h.start();
    ASSERT_TRUE(app.models_ready) << app.status_var;
    ::SetWindowTextW(h.window->control(Control::name_entry), L" B\u00fcro 2F ");

    // A name typed without extension, in a folder other than the proposed one.
    fs::path folder = h.tmp.path() / pi::os::u8path("Exports \xC3\x84");
    fs::create_directories(folder);
    fs::path typed = folder / "bundle";
    // Both answerers exist before the click is posted. The click itself is handled only when
    // pump_until runs the message loop on this thread.
    SaveDialogAnswerer dialog(pi::win32::widen(pi::os::utf8(typed)));
    BoxAnswerer boxes({L"Printer Installer"});
    ::PostMessageW(h.window->control(Control::bundle_button), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return boxes.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(dialog.answered());
    EXPECT_TRUE(
        std::regex_match(dialog.proposed(), std::regex(R"(printer_support_files_20\d{6}_\d{6}\.zip)")))
        << dialog.proposed();

    // The name was typed as "bundle", so the extension has to come from the export.
    fs::path saved = folder / "bundle.zip";
    ASSERT_TRUE(fs::is_regular_file(saved));
    std::string shown = pi::os::utf8(saved);
    EXPECT_EQ(shown.find('/'), std::string::npos) << shown;
    EXPECT_EQ(h.status(), "Support file saved: " + shown);
    EXPECT_EQ(boxes.seen()[0].text, "Support file exported successfully.\n\n" + shown);

    std::vector<std::string> names;
    for (const auto& e : pi::archive::read_central_directory(saved))
        names.push_back(e.name);
    // Comparing whole vectors pins the order of the entries and rules out extra ones, not just
    // missing ones.
    EXPECT_EQ(names, (std::vector<std::string>{"summary.txt", "environment.txt", "printer_snapshot.txt",
                                               "logs/" + pi::os::utf8(app.log_file_path.filename()),
                                               "resources/mx_driver.zip", "resources/favicon.ico",
                                               "resources/BLK.jpg"}));
    pi::test::TempDir out;
    pi::archive::extract_zip(saved, out.path());
    auto read = [&](const char* name) { return pi::test::read_file(out.path() / name); };
    // The field was set with a blank at each end. The line breaks around the expected text pin the
    // whole line, so a blank left at the end would fail.
    EXPECT_NE(read("summary.txt").find("\r\nCurrent printer name field: B\xC3\xBCro 2F\r\n"),
              std::string::npos);
    EXPECT_NE(read("summary.txt").find("\r\nModel count: " + std::to_string(app.all_models.size()) + "\r\n"),
              std::string::npos);
    std::string env = read("environment.txt");
    EXPECT_NE(env.find("\r\nOS: Windows "), std::string::npos) << env;
    EXPECT_NE(env.find("\r\nAdmin: True\r\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\r\nExecutable: " + pi::os::utf8(pi::os::executable_path()) + "\r\n"),
              std::string::npos)
        << env;
    std::string snapshot = read("printer_snapshot.txt");
    EXPECT_NE(snapshot.find("===== Installed Printers =====\r\nName       : Office\r\n"), std::string::npos)
        << snapshot;
    // Saving elsewhere must not leave a second archive under the proposed name.
    EXPECT_FALSE(fs::exists(app.support_dir / dialog.proposed()));
}

// Another program tries, while the snapshot scripts run, to swap the export's scratch folder for a
// link to a folder of its own: the held folder cannot be renamed, nothing outside the workspace
// changes, and the export ends as ever.
TEST(SupportExportWindow, TheScratchFolderCannotBeSwappedDuringAnExport) {
    ExportHarness h;
    auto& app = h.start();
    fs::path theirs = h.tmp.path() / "theirs";
    fs::create_directories(theirs);
    pi::test::write_file(theirs / "keep.txt", "theirs");
    pi::winsim::Fault swap{.tool = "powershell", .operation = "snapshot-spooler"};
    swap.swap_in = pi::os::utf8(app.temp_dir);
    swap.swap_prefix = "velmor_support_file_";
    swap.swap_to = pi::os::utf8(theirs);
    h.sim.add_fault(swap);

    fs::path saved = h.tmp.path() / "bundle.zip";
    SaveDialogAnswerer dialog(pi::win32::widen(pi::os::utf8(saved)));
    BoxAnswerer boxes({L"Printer Installer"});
    ::PostMessageW(h.window->control(Control::bundle_button), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return boxes.count() == 1; }, std::chrono::seconds(60)));
    auto swaps = h.sim.calls("swap");
    // Proves that the swap was really attempted. Without this the checks below would also pass if
    // the fault had never fired.
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].values, std::vector<std::string>{"refused"});
    EXPECT_EQ(boxes.seen()[0].text, "Support file exported successfully.\n\n" + pi::os::utf8(saved));
    std::vector<fs::path> left(fs::directory_iterator(theirs), fs::directory_iterator{});
    EXPECT_EQ(left, std::vector<fs::path>{theirs / "keep.txt"});
    EXPECT_EQ(pi::test::read_file(theirs / "keep.txt"), "theirs");
    // The window goes on: a second export works.
    fs::path again = h.tmp.path() / "again.zip";
    // The first answerer finished after its one dialog, so it cannot take this one. The box
    // answerer is still the same, hence the count of 2 below.
    SaveDialogAnswerer second(pi::win32::widen(pi::os::utf8(again)));
    ::PostMessageW(h.window->control(Control::bundle_button), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return boxes.count() == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(fs::is_regular_file(again));
    // rfind with position 0 tests only the start of the name, so npos means that the name does not
    // begin with the prefix.
    for (const auto& e : fs::directory_iterator(app.temp_dir))
        EXPECT_EQ(pi::os::utf8(e.path().filename()).rfind("velmor_support_file_", 0), std::string::npos)
            << "scratch folder left: " << pi::os::utf8(e.path());
}

TEST(SupportExportWindow, CancellingTheDialogLeavesEverythingAsItWas) {
    ExportHarness h;
    auto& app = h.start();
    std::string before = h.status();
    SaveDialogAnswerer dialog(L"");
    BoxAnswerer boxes({L"Printer Installer"});
    ::PostMessageW(h.window->control(Control::bundle_button), BM_CLICK, 0, 0);
    // No box is expected after a cancel, so the wait is for the answer itself. That flag is set
    // once the click is posted, perhaps before it is handled, so pending messages are pumped
    // before the state is compared.
    ASSERT_TRUE(pump_until(
        *h.window, [&] { return dialog.answered(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(pi::test::pump_pending(*h.window));
    EXPECT_EQ(h.status(), before);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(fs::is_empty(app.support_dir));
}

} // namespace
