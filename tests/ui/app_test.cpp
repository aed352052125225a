#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "ui/app_harness.h"

namespace {

using pi::test::AppHarness;
using pi::test::catalogue_of;
using pi::ui::BoxKind;
using pi::ui::Control;
namespace fs = std::filesystem;

const Control ENTRIES_AND_LIST[] = {Control::name_entry, Control::ip_entry, Control::queue_entry,
                                    Control::search_entry, Control::model_listbox};
const Control ALWAYS_ENABLED[] = {Control::log_button, Control::close_button, Control::protocol_radio};

TEST(App, ConstructionBuildsTheWindowThenStartsDriverPreparation) {
    AppHarness h;
    h.hold_preparation = true;
    auto& app = h.start();

    EXPECT_EQ(h.window.title, "Printer Installer");
    ASSERT_TRUE(h.window.close_handler);
    EXPECT_EQ(h.window.min_size, std::make_pair(660, 560));
    EXPECT_EQ(h.window.styles_configured, 1);
    EXPECT_TRUE(h.window.widgets_created);
    EXPECT_EQ(h.window.centred_size, std::make_pair(700, 600));

    EXPECT_EQ(app.app_dir, h.program_data / "Velmor" / "PrinterInstaller");
    EXPECT_EQ(app.support_dir, app.app_dir / "SupportFiles");
    EXPECT_TRUE(fs::is_directory(app.support_dir));
    EXPECT_TRUE(fs::is_directory(app.temp_dir));
    EXPECT_EQ(app.temp_dir.parent_path(), h.temp_folder);
    EXPECT_EQ(pi::os::utf8(app.temp_dir.filename()).rfind("velmor_printer_installer_", 0), 0u);

    EXPECT_EQ(app.last_install_summary, "No installation has been run yet.");
    EXPECT_EQ(app.protocol_var, "LPR");
    EXPECT_TRUE(app.open_properties_var);
    EXPECT_TRUE(app.model_to_inf.empty());
    EXPECT_TRUE(app.all_models.empty());
    EXPECT_TRUE(app.driver_dir.empty());
    EXPECT_FALSE(app.models_ready);
    EXPECT_FALSE(app.install_in_progress);
    EXPECT_TRUE(app.loading_drivers);

    EXPECT_EQ(h.window.text(Control::queue_entry), "lp1");
    for (auto c : {Control::name_entry, Control::ip_entry, Control::search_entry})
        EXPECT_EQ(h.window.text(c), "");
    EXPECT_TRUE(h.window.items().empty());
    EXPECT_FALSE(h.window.is_enabled(Control::install_button));

    // The status line replaces "Starting..." before the window shows, then the busy state begins.
    std::vector<std::string> statuses = {"Readying installer. Log file: " + h.log_path(),
                                         "Preparing drivers..."};
    EXPECT_EQ(h.window.status_history, statuses);
    EXPECT_EQ(app.status_var, "Preparing drivers...");
    EXPECT_TRUE(h.window.progress_running);
    EXPECT_EQ(h.window.progress_step_ms, 10);
    auto records = h.log_records();
    auto readying = std::find(records.begin(), records.end(), "INFO: " + statuses[0]);
    auto preparing = std::find(records.begin(), records.end(), "INFO: Preparing drivers...");
    EXPECT_EQ(records.at(0), "INFO: Installer started");
    EXPECT_TRUE(readying != records.end() && preparing != records.end() && readying < preparing)
        << h.log_text();

    h.finish_preparation();
    ASSERT_EQ(h.prepared_in.size(), 1u);
    EXPECT_EQ(h.prepared_in[0], app.temp_dir);
}

// The states of the running window and what each allows.
TEST(App, StateTable) {
    struct Case {
        const char* state;
        std::function<void(AppHarness&)> enter;
        bool entries, install, bundle, animated, closing;
    } cases[] = {
        {"Preparing drivers",
         [](AppHarness& h) {
             h.hold_preparation = true;
             h.start();
         },
         false, false, false, true, false},
        {"Ready", [](AppHarness& h) { h.start_and_prepare(); }, true, true, true, false, true},
        {"Installing",
         [](AppHarness& h) {
             h.start_and_prepare();
             h.app->install_in_progress = true;
             h.app->start_busy("Installing printer...");
         },
         false, false, false, true, false},
        {"Ready after an installation",
         [](AppHarness& h) {
             h.start_and_prepare();
             h.app->install_in_progress = true;
             h.app->start_busy("Installing printer...");
             h.app->install_in_progress = false;
             h.app->stop_busy("Completed.");
         },
         true, true, true, false, true},
        {"Drivers failed",
         [](AppHarness& h) {
             h.preparation = []() -> pi::catalogue::DriverCatalogue { throw pi::InstallError("no package"); };
             h.start_and_prepare();
             h.window.run_pending();
         },
         false, false, true, false, true},
        {"Not Windows",
         [](AppHarness& h) {
             h.windows = false;
             h.start();
             h.window.run_pending();
         },
         false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        AppHarness h;
        c.enter(h);
        for (auto control : ENTRIES_AND_LIST)
            EXPECT_EQ(h.window.is_enabled(control), c.entries) << int(control);
        EXPECT_EQ(h.window.is_enabled(Control::install_button), c.install);
        EXPECT_EQ(h.window.is_enabled(Control::bundle_button), c.bundle);
        for (auto control : ALWAYS_ENABLED)
            EXPECT_TRUE(h.window.is_enabled(control)) << int(control);
        EXPECT_EQ(h.window.progress_running, c.animated);
        EXPECT_EQ(h.window.busy, c.animated); // the pointer tells of the work as long as the bar does

        // Both the Close button and the close box go through close_app.
        auto boxes_before = h.window.boxes.size();
        h.window.commands.close_app();
        if (c.closing) {
            EXPECT_TRUE(h.window.destroyed);
            EXPECT_FALSE(fs::exists(h.app->temp_dir));
            EXPECT_EQ(h.count_records("INFO: Cleaned up temp dir: " + pi::os::utf8(h.app->temp_dir)), 1);
        } else {
            h.window.close_handler();
            // The warning shows at once, not through the queue.
            ASSERT_EQ(h.window.boxes.size(), boxes_before + 2);
            for (auto i : {boxes_before, boxes_before + 1}) {
                EXPECT_EQ(h.window.boxes[i].kind, BoxKind::warning);
                EXPECT_EQ(h.window.boxes[i].title, "Busy");
                EXPECT_EQ(h.window.boxes[i].text,
                          "Please wait for the current operation to finish before closing the installer.");
            }
            EXPECT_FALSE(h.window.destroyed);
            EXPECT_TRUE(fs::is_directory(h.app->temp_dir));
        }
    }
}

TEST(App, SuccessfulPreparationFillsTheListWhileTheInputsAreStillDisabled) {
    AppHarness h;
    std::vector<std::string> models;
    for (int i = 0; i < 37; ++i)
        models.push_back("Cirrel " + std::to_string(1000 + i));
    h.preparation = [&] { return catalogue_of(models); };
    auto& app = h.start_and_prepare();

    EXPECT_EQ(h.window.items(), models);
    EXPECT_EQ(app.all_models, models);
    EXPECT_EQ(app.driver_dir, "/drivers/d64bit");
    EXPECT_EQ(app.model_to_inf.at("Cirrel 1036"), "/drivers/d64bit/Cirrel 1036.inf");
    EXPECT_TRUE(app.models_ready);
    EXPECT_FALSE(app.loading_drivers);
    EXPECT_EQ(h.window.status(), "Ready. Found 37 printer models.");
    EXPECT_EQ(h.count_records("INFO: Ready. Found 37 printer models."), 1);
    EXPECT_TRUE(h.window.boxes.empty());
    EXPECT_EQ(h.window.focused, Control::name_entry);
}

TEST(App, FailedPreparationIsLoggedOnceAndShownInOneBox) {
    AppHarness h;
    h.preparation = []() -> pi::catalogue::DriverCatalogue {
        throw pi::FileNotFound("Driver zip not found at: C:\\app\\mx_driver.zip");
    };
    auto& app = h.start_and_prepare();
    h.window.run_pending();

    const std::string exc = "Driver zip not found at: C:\\app\\mx_driver.zip";
    auto records = h.log_records();
    auto error = std::find(records.begin(), records.end(), "ERROR: Error preparing drivers: " + exc);
    ASSERT_NE(error, records.end()) << h.log_text();
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](auto& r) { return r.rfind("ERROR:", 0) == 0; }), 1);
    // The failure's details follow on the next lines and name the failure again.
    auto details_end = error + std::min<long>(4, records.end() - error);
    EXPECT_TRUE(std::any_of(error + 1, details_end, [&](auto& line) {
        return line.find(exc) != std::string::npos;
    })) << h.log_text();

    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::error);
    EXPECT_EQ(h.window.boxes[0].title, "Printer Installer");
    EXPECT_EQ(h.window.boxes[0].text, "Failed to prepare drivers:\n" + exc + "\n\nLog: " + h.log_path());
    EXPECT_EQ(h.window.status(), "Failed to prepare drivers. See log: " + h.log_path());
    EXPECT_FALSE(app.models_ready);
    EXPECT_FALSE(app.loading_drivers);
    EXPECT_TRUE(h.window.items().empty());
    EXPECT_FALSE(h.window.focused); // no field of the form can be used
}

TEST(App, NotWindowsRefusesWithoutPreparingDrivers) {
    AppHarness h;
    h.windows = false;
    auto& app = h.start();

    // The box is queued: it shows once the event loop runs.
    EXPECT_TRUE(h.window.boxes.empty());
    h.window.run_pending();
    ASSERT_EQ(h.window.boxes.size(), 1u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::error);
    EXPECT_EQ(h.window.boxes[0].title, "Printer Installer");
    EXPECT_EQ(h.window.boxes[0].text, "This installer only supports Windows.");
    EXPECT_EQ(h.window.status(), "Readying installer. Log file: " + h.log_path());
    EXPECT_FALSE(app.loading_drivers);
    EXPECT_EQ(h.preparations, 0);
}

TEST(App, SecondPreparationRequestIsIgnored) {
    AppHarness h;
    h.hold_preparation = true;
    auto& app = h.start();
    auto statuses = h.window.status_history;
    app.prepare_drivers_async();
    EXPECT_EQ(h.window.status_history, statuses);
    // A second worker would reach the preparation at once.
    for (int i = 0; i < 40 && h.preparations < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(h.preparations, 1);
    h.finish_preparation();
    EXPECT_EQ(h.window.status(), "Ready. Found 2 printer models.");
}

TEST(App, InputsRule) {
    struct Case {
        bool enabled, models_ready, install;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        AppHarness h;
        h.windows = false; // no worker: the flags are the test's
        auto& app = h.start();
        // set_inputs_enabled leaves the radio button and Close alone, and always enables Open Log Folder.
        h.window.set_enabled(Control::protocol_radio, false);
        h.window.set_enabled(Control::close_button, false);
        h.window.set_enabled(Control::log_button, false);
        app.models_ready = cases[i].models_ready;
        app.set_inputs_enabled(cases[i].enabled);
        for (auto c : ENTRIES_AND_LIST)
            EXPECT_EQ(h.window.is_enabled(c), cases[i].enabled) << int(c);
        EXPECT_EQ(h.window.is_enabled(Control::bundle_button), cases[i].enabled);
        EXPECT_EQ(h.window.is_enabled(Control::install_button), cases[i].install);
        EXPECT_TRUE(h.window.is_enabled(Control::log_button));
        EXPECT_FALSE(h.window.is_enabled(Control::protocol_radio));
        EXPECT_FALSE(h.window.is_enabled(Control::close_button));
    }
}

TEST(App, PortTypeRuleFollowsTheInputs) {
    AppHarness h;
    h.hold_preparation = true;
    auto& app = h.start();
    // The radio button stays clickable while busy; choosing LPR must not open the queue entry then.
    h.window.commands.protocol_selected("LPR");
    EXPECT_FALSE(h.window.is_enabled(Control::queue_entry));
    h.finish_preparation();
    h.window.commands.protocol_selected("LPR");
    EXPECT_TRUE(h.window.is_enabled(Control::queue_entry));
    // Another port type closes the queue entry, and the inputs rule keeps it closed.
    h.window.commands.protocol_selected("RAW");
    EXPECT_EQ(app.protocol_var, "RAW");
    EXPECT_FALSE(h.window.is_enabled(Control::queue_entry));
    app.set_inputs_enabled(true);
    EXPECT_FALSE(h.window.is_enabled(Control::queue_entry));
}

TEST(App, SearchFiltersByTrimmedLowerCaseTerm) {
    const std::vector<std::string> models = {"XABCY", "Zeta", "ab c", "abc-1",
                                             "\xC3\x84"
                                             "BCD"}; // ÄBCD
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    } cases[] = {
        {"  abc  ", {"XABCY", "abc-1"}},
        {"   ", models},
        {"", models},
        {"nothing like it", {}},
        {"B",
         {"XABCY", "ab c", "abc-1",
          "\xC3\x84"
          "BCD"}},
        {"\t\xC3\xA4"
         "bc\n",
         {"\xC3\x84"
          "BCD"}}, // äbc
        {"AB C", {"ab c"}},
    };
    AppHarness h;
    h.preparation = [&] { return catalogue_of(models); };
    h.start_and_prepare();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        h.window.set_items(models);
        h.window.select(0);
        h.window.type_in_search(cases[i].typed);
        EXPECT_EQ(h.window.items(), cases[i].shown);
        EXPECT_FALSE(h.window.selection().has_value());
    }
}

TEST(App, SearchBeforeModelsAreReadyKeepsTheListEmpty) {
    AppHarness h;
    h.hold_preparation = true;
    h.start();
    h.window.type_in_search("abc");
    EXPECT_TRUE(h.window.items().empty());
}

TEST(App, UiStatusLogsAtOnceAndShowsInOrderOnTheWindowThread) {
    AppHarness h;
    auto& app = h.start_and_prepare();
    app.start_busy("Installing printer...");
    auto shown_before = h.window.status_history.size();
    std::thread worker([&] {
        for (const char* m : {"Step one", "Step two", "Step three"})
            app.ui_status(m);
    });
    worker.join();

    // Logged on the calling thread, in order, before the window thread has run anything.
    auto records = h.log_records();
    auto one = std::find(records.begin(), records.end(), "INFO: Step one");
    ASSERT_NE(one, records.end());
    ASSERT_GE(records.end() - one, 3);
    EXPECT_EQ(*(one + 1), "INFO: Step two");
    EXPECT_EQ(*(one + 2), "INFO: Step three");
    EXPECT_EQ(h.window.status_history.size(), shown_before);

    h.window.run_pending();
    std::vector<std::string> shown(h.window.status_history.begin() + static_cast<long>(shown_before),
                                   h.window.status_history.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Step one", "Step two", "Step three"}));
    EXPECT_EQ(app.status_var, "Step three");
    EXPECT_TRUE(h.window.progress_running);
    // Showing a text does not log it a second time.
    EXPECT_EQ(h.count_records("INFO: Step three"), 1);
}

TEST(App, ResetFieldsAfterAnInstallation) {
    AppHarness h;
    auto& app = h.start_and_prepare();
    h.window.set_text(Control::name_entry, "Office");
    h.window.set_text(Control::ip_entry, "10.0.0.9");
    h.window.set_text(Control::queue_entry, "raw");
    h.window.type_in_search("B");
    h.window.select(0);

    app.reset_fields();
    EXPECT_EQ(h.window.text(Control::name_entry), "");
    EXPECT_EQ(h.window.text(Control::ip_entry), "");
    EXPECT_EQ(h.window.text(Control::queue_entry), "lp1");
    EXPECT_EQ(h.window.text(Control::search_entry), "");
    EXPECT_EQ(h.window.items(), app.all_models);
    EXPECT_FALSE(h.window.selection().has_value());

    // With another port type the queue text is left alone.
    app.protocol_var = "RAW";
    h.window.set_text(Control::queue_entry, "raw");
    app.reset_fields(true);
    EXPECT_EQ(h.window.text(Control::queue_entry), "raw");
}

TEST(App, OpenLogFolder) {
    struct Case {
        const char* name;
        bool windows, fails;
        bool opened;
        BoxKind kind;
        const char* text_start; // empty: no box
    } cases[] = {
        {"Windows", true, false, true, BoxKind::info, ""},
        {"Windows, the shell fails", true, true, false, BoxKind::error,
         "Unable to open the log folder.\n\nLocation: "},
        {"another system", false, false, false, BoxKind::info, "Logs are stored in: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.windows = c.windows;
        if (c.fails)
            h.open_folder = [](const fs::path&) {
                throw std::system_error(std::make_error_code(std::errc::permission_denied), "ShellExecuteW");
            };
        auto& app = h.start_and_prepare();
        h.window.run_pending();
        h.window.boxes.clear();

        app.open_log_folder();
        h.window.run_pending();
        auto folder = app.log_file_path.parent_path();
        EXPECT_EQ(h.opened, c.opened ? std::vector<fs::path>{folder} : std::vector<fs::path>{});
        if (*c.text_start) {
            ASSERT_EQ(h.window.boxes.size(), 1u);
            EXPECT_EQ(h.window.boxes[0].kind, c.kind);
            EXPECT_EQ(h.window.boxes[0].text, c.text_start + pi::os::utf8(folder));
        } else {
            EXPECT_TRUE(h.window.boxes.empty());
        }
        int warnings = 0;
        for (const auto& r : h.log_records())
            warnings += r.rfind("WARNING: Failed to open log folder: ShellExecuteW", 0) == 0;
        EXPECT_EQ(warnings, c.fails ? 1 : 0) << h.log_text();
    }
}

TEST(App, OpenLogFolderWorksWhileBusy) {
    AppHarness h;
    h.hold_preparation = true;
    auto& app = h.start();
    app.open_log_folder();
    EXPECT_EQ(h.opened, std::vector<fs::path>{app.log_file_path.parent_path()});
}

TEST(App, LogoAndIcon) {
    struct Case {
        const char* name;
        bool logo_file, decodes, icon_file, icon_refused;
        bool logo_shown;
        const char* warning; // empty: none
    } cases[] = {
        {"no files", false, false, false, false, false, ""},
        {"both good", true, true, true, false, true, ""},
        {"damaged logo", true, false, true, false, false,
         "WARNING: Failed to load logo image: not a JPEG file"},
        {"icon refused", false, false, true, true, false, "WARNING: Failed to set iconbitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.windows = false;
        if (c.logo_file) std::ofstream(h.resources / "BLK.jpg") << "jpeg";
        if (c.icon_file) std::ofstream(h.resources / "favicon.ico") << "ico";
        h.window.refuse_icon = c.icon_refused;
        h.window.decoder = [&](const fs::path& file) -> pi::ui::Image {
            EXPECT_EQ(file, h.resources / "BLK.jpg");
            if (!c.decodes) throw std::runtime_error("not a JPEG file");
            return {640, 480, std::vector<std::uint8_t>(640 * 480 * 4, 200)};
        };
        auto& app = h.start();

        ASSERT_EQ(h.window.logo.has_value(), c.logo_shown);
        EXPECT_EQ(app.logo.has_value(), c.logo_shown);
        if (c.logo_shown) {
            EXPECT_EQ(h.window.logo->width, 300);
            EXPECT_EQ(h.window.logo->height, 100);
            EXPECT_EQ(h.window.logo->pixels.size(), 300u * 100 * 4);
        }
        EXPECT_EQ(h.window.icon.has_value(), c.icon_file && !c.icon_refused);
        std::vector<std::string> warnings;
        for (const auto& r : h.log_records())
            if (r.rfind("WARNING:", 0) == 0) warnings.push_back(r);
        EXPECT_EQ(warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

// 300 x 100 logical pixels at the window's scale, rounded to whole pixels, each time resampled
// from the decoded source.
TEST(App, LogoFollowsTheWindowScale) {
    AppHarness h;
    h.windows = false;
    std::ofstream(h.resources / "BLK.jpg") << "jpeg";
    pi::ui::Image source{64, 32, {}};
    for (int i = 0; i < 64 * 32 * 4; ++i)
        source.pixels.push_back(static_cast<std::uint8_t>(i * 7));
    h.window.decoder = [&](const fs::path&) { return source; };
    h.window.dots_per_inch = 144;
    auto& app = h.start();
    ASSERT_TRUE(h.window.logo.has_value());
    EXPECT_EQ(h.window.logo->width, 450);
    EXPECT_EQ(h.window.logo->height, 150);

    struct Case {
        int dpi, width, height;
    } cases[] = {
        {100, 313, 104}, // 312.5 x 104.2
        {110, 344, 115}, // 343.75 x 114.6
        {192, 600, 200},
        {96, 300, 100},
    };
    for (const auto& c : cases) {
        h.window.dots_per_inch = c.dpi;
        h.window.commands.dpi_changed();
        ASSERT_TRUE(h.window.logo.has_value()) << c.dpi;
        EXPECT_EQ(h.window.logo->width, c.width) << c.dpi;
        EXPECT_EQ(h.window.logo->height, c.height) << c.dpi;
        auto want = pi::ui::resize_lanczos(source, c.width, c.height);
        EXPECT_EQ(h.window.logo->pixels, want.pixels) << c.dpi;
        EXPECT_EQ(app.logo->pixels, want.pixels) << c.dpi;
    }
    EXPECT_EQ(h.window.logos_set, 4);

    // Without a logo a change of scale has nothing to redraw.
    AppHarness plain;
    plain.windows = false;
    plain.start();
    plain.window.commands.dpi_changed();
    EXPECT_EQ(plain.window.logos_set, 0);
}

TEST(App, MessageBoxesAreQueuedWithTheirTextFixed) {
    AppHarness h;
    auto& app = h.start_and_prepare();
    std::string text = "Support file exported successfully.";
    app.show_message(text);
    text = "changed";
    app.show_error("Printer name is too long.");
    EXPECT_TRUE(h.window.boxes.empty());
    EXPECT_EQ(h.window.run_pending(), 2);
    ASSERT_EQ(h.window.boxes.size(), 2u);
    EXPECT_EQ(h.window.boxes[0].kind, BoxKind::info);
    EXPECT_EQ(h.window.boxes[0].title, "Printer Installer");
    EXPECT_EQ(h.window.boxes[0].text, "Support file exported successfully.");
    EXPECT_EQ(h.window.boxes[1].kind, BoxKind::error);
    EXPECT_EQ(h.window.boxes[1].title, "Printer Installer");
    EXPECT_EQ(h.window.boxes[1].text, "Printer name is too long.");
}

TEST(App, InstallAndExportButtonsRunTheirHooks) {
    AppHarness h;
    auto& app = h.start_and_prepare();
    // Without hooks the buttons do nothing.
    h.window.commands.install_printer();
    h.window.commands.export_support_bundle();
    int installs = 0, exports = 0;
    app.on_install = [&] { ++installs; };
    app.on_export = [&] { ++exports; };
    h.window.commands.install_printer();
    h.window.commands.export_support_bundle();
    h.window.commands.export_support_bundle();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(exports, 2);
}

TEST(App, FailureToCreateTheLogEscapesTheConstructor) {
    AppHarness h;
    // A file where the base folder should be: not ours to move aside.
    fs::create_directories(h.program_data.parent_path());
    std::ofstream(h.program_data) << "in the way";
    EXPECT_THROW(h.start(), std::filesystem::filesystem_error);
    EXPECT_FALSE(h.window.widgets_created);
}

} // namespace
