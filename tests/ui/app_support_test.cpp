// "Export Support File" on the controller with a fake window.
#include <gtest/gtest.h>

#include <regex>

#include "archive/zip.h"
#include "base/errors.h"
#include "support/support_file.h"
#include "test_support/files.h"
#include "ui/app_harness.h"

namespace {

namespace fs = std::filesystem;
using pi::test::AppHarness;
using pi::ui::BoxKind;
using pi::ui::Control;

// Matches by prefix: rfind with start position 0 can only find the text at the very beginning of a
// name, so a result of 0 means "starts with". Only direct entries of temp are looked at, and temp
// must exist, because directory_iterator throws otherwise.
bool has_scratch_folder(const fs::path& temp) {
    for (const auto& e : fs::directory_iterator(temp))
        if (pi::os::utf8(e.path().filename()).rfind("velmor_support_file_", 0) == 0) return true;
    return false;
}

// Windows PowerShell answers every section; each call notes what the window showed meanwhile.
struct Export {
    AppHarness h;
    std::vector<std::string> status_during_scripts;
    std::vector<int> redraws_during_scripts;

    // Brings the controller to the state after preparation, then swaps in the fake support system.
    // A failing preparation has to be installed before start_and_prepare, which is what runs it.
    pi::ui::PrinterInstallerApp& start(bool prepare_fails = false) {
        if (prepare_fails)
            h.preparation = []() -> pi::catalogue::DriverCatalogue {
                throw pi::InstallError("no driver folder");
            };
        auto& app = h.start_and_prepare();
        // Drains callbacks left over from start-up and then drops their boxes, so that each box a
        // test counts later comes from the export itself.
        h.window.run_pending();
        h.window.boxes.clear();
        // The callback captures this and writes to the two vectors, so an Export must stay where
        // it was built while the app can still run scripts.
        app.support_system.run_powershell = [this](const std::string&, const pi::exec::RunOptions&) {
            status_during_scripts.push_back(h.window.status());
            redraws_during_scripts.push_back(h.window.redraws);
            return pi::exec::CommandResult{0, "Name : x\n", ""};
        };
        app.support_system.environment = [] {
            pi::support::EnvironmentFacts f;
            f.runtime = "C++ runtime: test";
            return f;
        };
        return app;
    }
};

TEST(ExportSupportFile, CancellingTheDialogChangesNothing) {
    Export e;
    auto& app = e.start();
    // Copies taken before the click; the comparisons below need the old contents, not references
    // to the live ones.
    auto statuses = e.h.window.status_history;
    auto log = e.h.log_text();
    // An empty optional is what the fake dialog returns for a cancel.
    e.h.window.save_dialog_answer.reset();
    // Goes through the command handed to create_widgets, so the wiring of the button is tested as
    // well as the export.
    e.h.window.commands.export_support_bundle(); // the button

    ASSERT_EQ(e.h.window.save_requests.size(), 1u);
    const auto& r = e.h.window.save_requests[0];
    EXPECT_EQ(r.title, "Save Support Bundle");
    EXPECT_EQ(r.default_extension, ".zip");
    EXPECT_EQ(r.file_type_name, "ZIP files");
    EXPECT_EQ(r.file_type_pattern, "*.zip");
    EXPECT_EQ(r.initial_folder, app.support_dir);
    EXPECT_TRUE(
        std::regex_match(r.initial_file_name, std::regex(R"(printer_support_files_20\d{6}_\d{6}\.zip)")))
        << r.initial_file_name;
    // Posted callbacks run only here; without this call a box that was merely queued would escape
    // the checks below.
    e.h.window.run_pending();
    EXPECT_EQ(e.h.window.status_history, statuses);
    EXPECT_EQ(e.h.log_text(), log);
    EXPECT_TRUE(e.h.window.boxes.empty());
    EXPECT_EQ(e.h.window.redraws, 0);
    EXPECT_TRUE(e.status_during_scripts.empty());
    // is_empty throws for a missing path, so this also needs the folder itself to exist after a
    // cancel.
    EXPECT_TRUE(fs::is_empty(app.support_dir));
}

TEST(ExportSupportFile, SavesTheArchiveAndSaysWhere) {
    // The export must succeed whether or not preparation did; only the driver line and the model
    // count of the summary differ.
    struct Case {
        bool prepare_fails;
        const char* driver_line;
        const char* count_line;
    } cases[] = {
        {false, "Driver directory: /drivers/d64bit", "Model count: 2"},
        {true, "Driver directory: (not prepared)", "Model count: 0"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Export e;
        auto& app = e.start(cases[i].prepare_fails);
        // The blanks and the tab are deliberate: the summary is expected to show the name straight
        // after its label, without the leading blanks.
        e.h.window.set_text(Control::name_entry, "  Office 2F ");
        e.h.window.set_text(Control::ip_entry, "10.0.0.5\t");
        // Nothing in the test creates "sub", so the export has to make the parent folder of the
        // archive.
        fs::path dest = app.support_dir / "sub" / "bundle.zip";
        e.h.window.save_dialog_answer = dest;
        app.export_support_bundle();

        // The status was painted before the scripts ran.
        EXPECT_EQ(e.status_during_scripts, std::vector<std::string>(4, "Creating support file..."));
        // Four script runs, each seeing a count of 1: the single redraw came before the first
        // script and none followed between them. A redraw after the scripts would give 0 here.
        EXPECT_EQ(e.redraws_during_scripts, std::vector<int>(4, 1));
        // make_preferred changes the path it is called on, so it works on a copy and dest keeps
        // its own form for extract_zip below.
        std::string shown = pi::os::utf8(fs::path(dest).make_preferred());
        EXPECT_EQ(e.h.window.status(), "Support file saved: " + shown);
        auto records = e.h.log_records();
        // Guards the index below: with fewer than two records, size() - 2 would wrap round to a
        // huge unsigned number.
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[records.size() - 2], "INFO: Creating support file...");
        EXPECT_EQ(records.back(), "INFO: Support file saved: " + shown);
        e.h.window.run_pending();
        ASSERT_EQ(e.h.window.boxes.size(), 1u);
        EXPECT_EQ(e.h.window.boxes[0].kind, BoxKind::info);
        EXPECT_EQ(e.h.window.boxes[0].title, "Printer Installer");
        EXPECT_EQ(e.h.window.boxes[0].text, "Support file exported successfully.\n\n" + shown);
        EXPECT_FALSE(has_scratch_folder(e.h.temp_folder));

        pi::test::TempDir out;
        pi::archive::extract_zip(dest, out.path());
        std::string summary = pi::test::read_file(out.path() / "summary.txt");
        // The CR LF in front ties each text to the start of a line. The queue lp1 and the protocol
        // LPR are not set by this test; they are the values the app starts with.
        for (std::string line :
             {std::string(cases[i].driver_line), std::string(cases[i].count_line),
              std::string("Log path: ") + e.h.log_path(),
              std::string("Current printer name field: Office 2F"),
              std::string("Current printer host field: 10.0.0.5"), std::string("Current queue field: lp1"),
              std::string("Selected protocol: LPR")})
            EXPECT_NE(summary.find("\r\n" + line), std::string::npos) << line << "\n" << summary;
        EXPECT_NE(summary.find("\r\n\r\nNo installation has been run yet.\r\n\r\n"), std::string::npos);
        std::string env = pi::test::read_file(out.path() / "environment.txt");
        // Searched as one string, so the two folders must stand on neighbouring lines in this
        // order.
        EXPECT_NE(env.find("\r\nApp data dir: " + pi::os::utf8(app.app_dir) +
                           "\r\nTemp dir: " + pi::os::utf8(app.temp_dir)),
                  std::string::npos)
            << env;
        // The log inside ends before the line that reports the saved file.
        std::string log = pi::test::read_file(out.path() / "logs" / app.log_file_path.filename());
        EXPECT_NE(log.find("INFO: Creating support file..."), std::string::npos);
        EXPECT_EQ(log.find("Support file saved"), std::string::npos);
    }
}

TEST(ExportSupportFile, AFailureIsLoggedAndShownAndTheStatusStays) {
    Export e;
    auto& app = e.start();
    fs::path dest = app.support_dir / "taken.zip";
    // The inner folder keeps dest from being empty, so neither writing a file there nor a plain
    // fs::remove of dest can succeed. The last check of the test confirms that the failed export
    // left it alone.
    fs::create_directories(dest / "inside"); // a folder where the archive should go
    e.h.window.save_dialog_answer = dest;
    app.export_support_bundle();

    // The status keeps its progress text after a failure; the error is reported by the box and the
    // log alone.
    EXPECT_EQ(e.h.window.status(), "Creating support file...");
    EXPECT_FALSE(has_scratch_folder(e.h.temp_folder));
    e.h.window.run_pending();
    ASSERT_EQ(e.h.window.boxes.size(), 1u);
    const auto& box = e.h.window.boxes[0];
    EXPECT_EQ(box.kind, BoxKind::error);
    EXPECT_EQ(box.title, "Printer Installer");
    std::string head = "Failed to export support file:\n", tail = "\n\nLog: " + e.h.log_path();
    // Strictly greater, so the error text between head and tail is not empty and the length
    // computed for exc below cannot wrap round.
    ASSERT_GT(box.text.size(), head.size() + tail.size());
    EXPECT_EQ(box.text.substr(0, head.size()), head);
    EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail);
    // Cuts out what lies between head and tail. The wording of the error is not fixed by the test,
    // only that box and log carry the same one.
    std::string exc = box.text.substr(head.size(), box.text.size() - head.size() - tail.size());
    auto records = e.h.log_records();
    auto at = std::find(records.begin(), records.end(), "ERROR: Failed to export support file: " + exc);
    ASSERT_NE(at, records.end()) << e.h.log_text();
    // at + 1 is valid because at was just shown not to be the end; at least one more record must
    // come after the error.
    EXPECT_NE(at + 1, records.end()) << "the failure's details follow";
    EXPECT_EQ(e.h.count_records("INFO: Creating support file..."), 1);
    EXPECT_TRUE(fs::is_directory(dest / "inside"));
}

} // namespace
