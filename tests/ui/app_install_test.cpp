// "Install Printer" through the controller on a fake window, with installations run against winsim.
#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "install/e2e_support.h"
#include "install/sequence.h"
#include "ui/app_harness.h"

namespace {

namespace fs = std::filesystem;
using pi::test::AppHarness;
using pi::test::MODEL;
using pi::ui::BoxKind;
using pi::ui::Control;

const Control INPUTS[] = {Control::name_entry,   Control::ip_entry,      Control::queue_entry,
                          Control::search_entry, Control::model_listbox, Control::install_button,
                          Control::bundle_button};

// A controller whose driver preparation finds MODEL (with a real INF file) and "Ghost" (without one).
class InstallHarness : public AppHarness {
  public:
    pi::winsim::Sim sim;
    fs::path inf = tmp.path() / "drivers" / "cx.inf";

    InstallHarness() {
        pi::test::delete_test_keys();
        auto state = sim.state();
        state.fast_clock = true;
        sim.set_state(state);
        fs::create_directories(inf.parent_path());
        pi::test::write_file(inf, "[Cirrel.NTamd64]\r\n\"" + MODEL + "\" = CX_M40, USBPRINT\\CirrelM40\r\n");
        preparation = [this] {
            pi::catalogue::DriverCatalogue c;
            c.driver_dir = pi::os::utf8(inf.parent_path());
            c.model_to_inf = {{MODEL, pi::os::utf8(inf)},
                              {"Ghost", pi::os::utf8(inf.parent_path() / "ghost.inf")}};
            c.all_models = {MODEL, "Ghost"};
            return c;
        };
    }
    ~InstallHarness() {
        // Workers use this object's members: let them end before the members go.
        gate.open();
        if (app) {
            await_preparation();
            await_installation();
        }
        pi::test::delete_test_keys();
    }

    pi::ui::PrinterInstallerApp& ready() {
        auto& a = start_and_prepare();
        pi::test::write_file(a.temp_dir / "mx_pp1.txt", pi::test::HKLM_TEMPLATE);
        pi::test::write_file(a.temp_dir / "mx_pp2.txt", pi::test::HKCU_TEMPLATE);
        return a;
    }
    void fill(const std::string& name, const std::string& host, const std::string& queue,
              std::optional<std::size_t> model) {
        window.set_text(Control::name_entry, name);
        window.set_text(Control::ip_entry, host);
        window.set_text(Control::queue_entry, queue);
        if (model) window.select(*model);
    }
    // Presses the button and runs the event loop until the installation has finished.
    void install() {
        window.commands.install_printer();
        await_installation();
    }
};

TEST(AppInstall, RefusalsComeInOrderAndChangeNothing) {
    struct Case {
        const char* what;
        std::string name, host, queue;
        std::optional<std::size_t> model;
        std::string message;
        Control about; // gets the focus once the box is dismissed
    };
    const Case cases[] = {
        {"nothing selected, nothing entered", "", "", "", std::nullopt,
         "Please select a printer model from the list.", Control::model_listbox},
        {"model without its INF", "P", "10.0.0.5", "lp1", 1,
         "The selected model does not have a valid INF path.", Control::model_listbox},
        {"name of blanks", "   ", "10.0.0.5", "lp1", 0, "Please enter the printer name.",
         Control::name_entry},
        {"bad host", "P", "a..b", "lp1", 0, "Enter a valid IP address or hostname.", Control::ip_entry},
        {"bad host, bad queue", "P", "a..b", "lp 1", 0, "Enter a valid IP address or hostname.",
         Control::ip_entry},
        {"queue with a blank", "P", "10.0.0.5", "lp 1", 0,
         "Queue name may only contain letters, numbers, dots, underscores, and hyphens.",
         Control::queue_entry},
    };
    InstallHarness h;
    auto& app = h.ready();
    const auto status = h.window.status();
    const auto log_before = h.log_text();
    for (const auto& c : cases) {
        h.window.clear_selection();
        h.fill(c.name, c.host, c.queue, c.model);
        h.window.focus(Control::install_button); // the button the user pressed
        h.window.commands.install_printer();
        h.window.run_pending();
        EXPECT_EQ(h.window.focused, c.about) << c.what;
        ASSERT_EQ(h.window.boxes.size(), 1u) << c.what;
        // The field gets the focus once the box about it is dismissed, not before it opens.
        EXPECT_EQ(h.window.boxes[0].focus_when_shown, Control::install_button) << c.what;
        EXPECT_EQ(h.window.boxes[0].kind, BoxKind::error) << c.what;
        EXPECT_EQ(h.window.boxes[0].title, "Printer Installer") << c.what;
        EXPECT_EQ(h.window.boxes[0].text, c.message) << c.what;
        h.window.boxes.clear();
        EXPECT_FALSE(app.install_in_progress) << c.what;
        EXPECT_EQ(app.last_install_summary, "No installation has been run yet.") << c.what;
        EXPECT_EQ(h.window.status(), status) << c.what;
        EXPECT_EQ(h.window.text(Control::name_entry), c.name) << c.what;
        EXPECT_TRUE(h.window.is_enabled(Control::install_button)) << c.what;
    }
    EXPECT_EQ(h.log_text(), log_before); // refusals are not logged
    EXPECT_TRUE(h.sim.calls().empty());
}

TEST(AppInstall, ACorrectedRequestAfterARefusalInstalls) {
    InstallHarness h;
    auto& app = h.ready();
    h.fill("Front Desk", "printer_01", "lp1", 0);
    h.window.commands.install_printer();
    h.window.run_pending();
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].text, "Enter a valid IP address or hostname.");
    h.window.boxes.clear();
    EXPECT_TRUE(h.sim.calls().empty());

    // Only the host is mended; the name, the queue and the selection stay as they were.
    h.window.set_text(Control::ip_entry, "printer-01");
    h.install();
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::info);
    EXPECT_EQ(h.window.boxes[0].text, "Printer 'Front Desk' installed successfully.\n\n");
    EXPECT_EQ(app.last_install_summary,
              "Install completed\nPrinter: Front Desk\nHost: printer-01\nProtocol: LPR\n"
              "Queue: lp1\nModel: " +
                  MODEL + "\nLog: " + h.log_path());
    auto state = h.sim.state();
    ASSERT_EQ(state.printers.size(), 1u);
    EXPECT_EQ(state.printers[0].name, "Front Desk");
    EXPECT_EQ(state.printers[0].port, "printer-01");
}

TEST(AppInstall, BeforeTheModelsAreReadyOrWithoutModels) {
    {
        InstallHarness h;
        h.hold_preparation = true;
        auto& app = h.start();
        app.install_printer();
        h.window.run_pending();
        ASSERT_EQ(h.window.boxes.size(), 1u);
        EXPECT_EQ(h.window.boxes[0].text, "Drivers are still loading. Please wait.");
    }
    {
        InstallHarness h;
        h.preparation = [] { return pi::catalogue::DriverCatalogue{}; };
        auto& app = h.start_and_prepare();
        app.install_printer();
        h.window.run_pending();
        ASSERT_EQ(h.window.boxes.size(), 1u);
        EXPECT_EQ(h.window.boxes[0].text, "No printer models found. Ensure the driver file is present.");
    }
    {
        // While an installation runs, a press does nothing at all.
        InstallHarness h;
        auto& app = h.ready();
        app.install_in_progress = true;
        h.fill("P", "10.0.0.5", "lp1", 0);
        app.install_printer();
        h.window.run_pending();
        EXPECT_TRUE(h.window.boxes.empty());
        EXPECT_EQ(app.last_install_summary, "No installation has been run yet.");
        app.install_in_progress = false;
    }
}

TEST(AppInstall, AnAcceptedRequestRunsOnAWorkerAndResetsTheFields) {
    InstallHarness h;
    auto& app = h.ready();
    const std::string inf = pi::os::utf8(h.inf);
    h.fill("  Front Desk ", " 10.0.0.5\t", " lp1 ", 0);
    h.window.type_in_search("m40");
    h.window.select(0);

    // Hold the worker to see the state it starts from.
    std::function<void()> worker;
    app.start_install_worker = [&](std::function<void()> body) {
        worker = std::move(body);
        return std::thread();
    };
    h.window.commands.install_printer();
    ASSERT_TRUE(worker);
    EXPECT_TRUE(app.install_in_progress);
    EXPECT_EQ(app.last_install_summary,
              "Pending install\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\n"
              "Queue: lp1\nModel: " +
                  MODEL + "\nINF: " + inf);
    EXPECT_EQ(h.window.status(), "Installing printer...");
    EXPECT_TRUE(h.window.progress_running);
    for (auto c : INPUTS)
        EXPECT_FALSE(h.window.is_enabled(c)) << static_cast<int>(c);
    const auto statuses_before = h.window.status_history.size();

    std::thread(worker).join();
    h.window.run_pending();

    EXPECT_FALSE(app.install_in_progress);
    EXPECT_EQ(app.last_install_summary,
              "Install completed\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\n"
              "Queue: lp1\nModel: " +
                  MODEL + "\nLog: " + h.log_path());
    std::vector<std::string> shown(h.window.status_history.begin() + statuses_before,
                                   h.window.status_history.end());
    const std::vector<std::string> expected = {"Checking whether printer already exists...",
                                               "Checking port...",
                                               "Creating LPR port...",
                                               "Staging printer driver...",
                                               "Verifying printer driver...",
                                               "Registering printer driver...",
                                               "Creating printer...",
                                               "Applying printer preferences and defaults...",
                                               "Refreshing spooler...",
                                               "Reapplying printer attributes...",
                                               "Verifying printer state...",
                                               "Final verification...",
                                               "Completed. Log: " + h.log_path()};
    EXPECT_EQ(shown, expected);
    for (const auto& s : expected)
        EXPECT_EQ(h.count_records("INFO: " + s), 1) << s;

    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::info);
    EXPECT_EQ(h.window.boxes[0].title, "Printer Installer");
    EXPECT_EQ(h.window.boxes[0].text, "Printer 'Front Desk' installed successfully.\n\n");

    EXPECT_EQ(h.window.text(Control::name_entry), "");
    EXPECT_EQ(h.window.text(Control::ip_entry), "");
    EXPECT_EQ(h.window.text(Control::queue_entry), "lp1");
    EXPECT_EQ(h.window.text(Control::search_entry), "");
    EXPECT_EQ(h.window.items(), app.all_models);
    EXPECT_EQ(h.window.selection(), std::nullopt);
    EXPECT_FALSE(h.window.progress_running);
    for (auto c : INPUTS)
        EXPECT_TRUE(h.window.is_enabled(c)) << static_cast<int>(c);
    EXPECT_EQ(h.window.focused, Control::name_entry); // ready for the next printer
    EXPECT_EQ(h.window.boxes[0].focus_when_shown, Control::name_entry);

    auto state = h.sim.state();
    ASSERT_EQ(state.printers.size(), 1u);
    EXPECT_EQ(state.printers[0].name, "Front Desk");
    ASSERT_EQ(state.ports.size(), 1u);
    EXPECT_EQ(state.ports[0].name, "10.0.0.5");
}

TEST(AppInstall, ASecondInstallWithTheSameNameFailsAndKeepsTheFields) {
    InstallHarness h;
    auto& app = h.ready();
    h.fill("Front Desk", "10.0.0.5", "lp1", 0);
    h.install();
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::info);
    h.window.boxes.clear();

    h.fill("Front Desk", "10.0.0.6", "lp2", 0);
    h.install();
    const std::string exc = "A printer named 'Front Desk' already exists. Choose a different name or remove "
                            "the existing printer first.";
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::error);
    EXPECT_EQ(h.window.boxes[0].text, "Installation failed:\n" + exc + "\n\nLog: " + h.log_path());
    EXPECT_EQ(h.window.status(), "Failed. See log: " + h.log_path());
    EXPECT_EQ(app.last_install_summary, "Install failed\nPrinter: Front Desk\nHost: 10.0.0.6\nProtocol: LPR\n"
                                        "Queue: lp2\nModel: " +
                                            MODEL + "\nError: " + exc + "\nLog: " + h.log_path());
    EXPECT_EQ(h.window.text(Control::name_entry), "Front Desk");
    EXPECT_EQ(h.window.text(Control::ip_entry), "10.0.0.6");
    EXPECT_EQ(h.window.text(Control::queue_entry), "lp2");
    EXPECT_EQ(h.window.selection(), std::optional<std::size_t>(0));
    for (auto c : INPUTS)
        EXPECT_TRUE(h.window.is_enabled(c)) << static_cast<int>(c);
    EXPECT_EQ(h.window.focused, Control::install_button); // to try again
    EXPECT_EQ(h.window.boxes[0].focus_when_shown, Control::install_button);
    EXPECT_EQ(h.count_records("ERROR: Installation failed: " + exc), 1);
    EXPECT_EQ(h.sim.state().ports.size(), 1u);
}

TEST(AppInstall, AWorkerThatCannotStartEndsTheInstallation) {
    InstallHarness h;
    auto& app = h.ready();
    h.fill("Front Desk", "10.0.0.5", "lp1", 0);
    app.start_install_worker = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "Cannot start a thread");
    };
    h.window.commands.install_printer();
    h.window.run_pending();
    const std::string exc = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                              "Cannot start a thread")
                                .what();
    EXPECT_FALSE(app.install_in_progress);
    EXPECT_FALSE(h.window.progress_running);
    EXPECT_EQ(h.window.status(), "Failed. See log: " + h.log_path());
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::error);
    EXPECT_EQ(h.window.boxes[0].text, "Installation failed:\n" + exc + "\n\nLog: " + h.log_path());
    EXPECT_TRUE(app.last_install_summary.starts_with("Install failed\n")) << app.last_install_summary;
    for (auto c : INPUTS)
        EXPECT_TRUE(h.window.is_enabled(c)) << static_cast<int>(c);
    EXPECT_EQ(h.window.text(Control::name_entry), "Front Desk");
    EXPECT_TRUE(h.sim.calls().empty());

    // The next press, with a thread to run on, installs.
    app.start_install_worker = pi::ui::start_worker_thread;
    h.window.boxes.clear();
    h.install();
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].text, "Printer 'Front Desk' installed successfully.\n\n");
}

} // namespace
