// "Install Printer" through the real window under Wine, with the sample driver package, winsim
// for the printing tools and Wine's own reg.exe for the registry.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/catalogue.h"
#include "exec/runner.h"
#include "log/log.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/temp_dir.h"
#include "text/text.h"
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

const fs::path BIN_DIR = pi::os::u8path(PI_BIN_DIR);
const std::string NAME = "GUI Front Desk";
const std::string HKLM_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + NAME;
const std::string HKCU_KEY = "HKCU\\Printers\\Settings\\" + NAME;

std::optional<std::string> reg_value(const std::string& key, const std::string& name) {
    pi::exec::RunOptions options;
    options.check = false;
    auto r = pi::exec::run_process({"reg.exe", "query", key, "/v", name}, options);
    if (r.exit_code != 0) return std::nullopt;
    std::istringstream lines(r.stdout_text);
    for (std::string line; std::getline(lines, line);) {
        auto t = pi::text::trim(line);
        auto type_at = t.find(" REG_");
        if (!t.starts_with(name + " ") || type_at == std::string::npos) continue;
        auto data_at = t.find_first_of(" \t", type_at + 1);
        return data_at == std::string::npos ? "" : pi::text::trim(std::string_view(t).substr(data_at));
    }
    return std::nullopt;
}

void delete_keys() {
    pi::exec::RunOptions options;
    options.check = false;
    pi::exec::run_process({"reg.exe", "delete", HKLM_KEY, "/f"}, options);
    pi::exec::run_process({"reg.exe", "delete", HKCU_KEY, "/f"}, options);
}

class Gui {
  public:
    pi::winsim::Sim sim;
    pi::test::TempDir tmp;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    std::unique_ptr<pi::ui::PrinterInstallerApp> app;

    Gui() {
        auto state = sim.state();
        state.fast_clock = true;
        sim.set_state(state);
        delete_keys();
        pi::ui::AppSystem s = pi::test::window_test_system(tmp.path(), BIN_DIR);
        app = std::make_unique<pi::ui::PrinterInstallerApp>(*window, s);
        window->show();
    }
    ~Gui() {
        if (app && !pump_until(
                       *window, [this] { return !app->loading_drivers && !app->install_in_progress; },
                       pi::test::WORKER_BOUND))
            pi::test::end_for_silent_worker(app->loading_drivers ? "driver preparation" : "installation",
                                            app->log_file_path, pi::test::WORKER_BOUND);
        app.reset();
        window.reset();
        pi::log::close();
        delete_keys();
    }
    HWND control(Control c) const { return window->control(c); }
    std::string text_of(Control c) const { return pi::win32::narrow(window_text(control(c))); }
    std::string status() const { return pi::win32::narrow(window_text(window->part(Part::status_label))); }
    void fill(const std::string& name, const std::string& host) {
        ::SetWindowTextW(control(Control::name_entry), pi::win32::widen(name).c_str());
        ::SetWindowTextW(control(Control::ip_entry), pi::win32::widen(host).c_str());
        ::SendMessageW(control(Control::model_listbox), LB_SETCURSEL, 0, 0);
    }
    void press_install() { ::SendMessageW(control(Control::install_button), BM_CLICK, 0, 0); }
};

TEST(InstallWindow, InstallsAPrinterThenRefusesItsNameASecondTime) {
    BoxAnswerer answerer({L"Printer Installer"});
    Gui g;
    auto& app = *g.app;
    ASSERT_TRUE(pump_until(*g.window, [&] { return !app.loading_drivers; }));
    ASSERT_TRUE(app.models_ready) << app.status_var;
    const std::string log_path = pi::os::utf8(app.log_file_path);
    const std::string model = app.all_models.at(0);

    g.fill(NAME, "10.0.0.7");
    g.press_install();
    EXPECT_FALSE(::IsWindowEnabled(g.control(Control::install_button)));
    ASSERT_TRUE(pump_until(
        *g.window, [&] { return !app.install_in_progress && answerer.count() == 1; },
        std::chrono::seconds(120)));
    ASSERT_TRUE(pi::test::pump_pending(*g.window));
    ASSERT_EQ(answerer.count(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, "Printer '" + NAME + "' installed successfully.\n\n");
    EXPECT_EQ(g.status(), "Completed. Log: " + log_path);
    EXPECT_EQ(g.text_of(Control::name_entry), "");
    EXPECT_EQ(g.text_of(Control::ip_entry), "");
    EXPECT_EQ(g.text_of(Control::queue_entry), "lp1");
    EXPECT_EQ(g.text_of(Control::search_entry), "");
    EXPECT_EQ(::SendMessageW(g.control(Control::model_listbox), LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(::IsWindowEnabled(g.control(Control::install_button)));
    EXPECT_FALSE(g.window->progress_running());

    auto state = g.sim.state();
    ASSERT_EQ(state.printers.size(), 1u);
    EXPECT_EQ(state.printers[0].name, NAME);
    EXPECT_EQ(state.printers[0].driver, model);
    EXPECT_TRUE(state.printers[0].raw_only);
    // Wine's reg.exe imported both generated files.
    EXPECT_EQ(reg_value(HKLM_KEY + "\\PrinterDriverData", "PaperSize"), "A4");
    EXPECT_EQ(reg_value(HKLM_KEY + "\\DsSpooler", "printerName"), NAME);
    EXPECT_EQ(reg_value(HKCU_KEY, "Copies"), "0x1");

    g.fill(NAME, "10.0.0.8");
    g.press_install();
    ASSERT_TRUE(pump_until(
        *g.window, [&] { return !app.install_in_progress && answerer.count() == 2; },
        std::chrono::seconds(60)));
    EXPECT_EQ(answerer.seen()[1].text, "Installation failed:\nA printer named '" + NAME +
                                           "' already exists. Choose a different name or remove the existing "
                                           "printer first.\n\nLog: " +
                                           log_path);
    EXPECT_EQ(g.status(), "Failed. See log: " + log_path);
    EXPECT_EQ(g.text_of(Control::name_entry), NAME);
    EXPECT_EQ(g.text_of(Control::ip_entry), "10.0.0.8");
    EXPECT_EQ(::SendMessageW(g.control(Control::model_listbox), LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(g.sim.state().printers.size(), 1u);
    EXPECT_EQ(g.sim.state().ports.size(), 1u);
}

} // namespace
