// The fault table of one support-file export: what does the user get when a script of the printer
// snapshot or the destination fails? Through the controller on a fake window against winsim, one
// test per row: scripts that fail, hang or cannot be started are written into their sections and
// the export goes on; a destination that cannot be written or a full disk ends it with the error
// box and the ERROR record, and the window stays usable.
#include <gtest/gtest.h>

#include "archive/zip.h"
#include "e2e/fault_rig.h"
#include "e2e/file_size_limit.h"
#include "sim/faults.h"
#include "test_support/rows.h"

namespace {

namespace fs = std::filesystem;
using namespace pi::test;
using pi::ui::BoxKind;
using pi::ui::Control;
using pi::winsim::Fault;

const char* const SECTIONS[][2] = {
    {"Spooler Service", "Get-Service -Name Spooler | Format-List *"},
    {"Installed Printers",
     "Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published"},
    {"Installed Printer Drivers",
     "Get-PrinterDriver | Sort-Object Name | Format-List Name,PrinterEnvironment,MajorVersion"},
    {"Printer Ports", "Get-PrinterPort | Sort-Object Name | Format-List "
                      "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor"},
};

// A controller ready for an export. The one script that rows make hang gets a short limit; the
// others keep the program's, so that a slow machine cannot make them overrun.
struct ExportRig : Rig {
    fs::path out_dir = root.path() / "out";

    ExportRig() {
        fs::create_directories(out_dir);
        start();
        EXPECT_TRUE(app->models_ready);
        window.boxes.clear();
        app->support_system.run_powershell = [](const std::string& script, const pi::exec::RunOptions& o) {
            auto options = o;
            if (script == SECTIONS[1][1]) options.timeout = 2;
            return pi::exec::run_powershell(script, options);
        };
    }

    void export_to(const fs::path& destination) {
        window.save_dialog_answer = destination;
        window.commands.export_support_bundle();
        window.run_pending(); // the boxes are queued
    }

    bool scratch_left() const {
        for (const auto& e : fs::directory_iterator(temp_folder))
            if (pi::os::utf8(e.path().filename()).rfind("velmor_support_file_", 0) == 0) return true;
        return false;
    }

    // The snapshot text inside a written support file.
    std::string snapshot_in(const fs::path& zip) const {
        TempDir unpacked;
        pi::archive::extract_zip(zip, unpacked.path());
        return read_file(unpacked.path() / "printer_snapshot.txt");
    }
};

Tree without(Tree t, const fs::path& root, const fs::path& p) {
    t.erase(pi::os::utf8(p.lexically_relative(root)));
    return t;
}

void expect_exported(ExportRig& r, const fs::path& dest, const std::string& label) {
    std::string shown = pi::os::utf8(fs::path(dest).make_preferred());
    ASSERT_EQ(r.window.boxes.size(), 1u) << label;
    EXPECT_EQ(r.window.boxes[0].kind, BoxKind::info) << label << ": " << r.window.boxes[0].text;
    EXPECT_EQ(r.window.boxes[0].text, "Support file exported successfully.\n\n" + shown) << label;
    EXPECT_EQ(r.window.status(), "Support file saved: " + shown) << label;
    EXPECT_TRUE(fs::is_regular_file(dest)) << label;
    EXPECT_FALSE(r.scratch_left()) << label;
}

// A script that fails, writes only to standard error, hangs or cannot be started fills its
// section with what it gave; the export itself succeeds.
struct ScriptRow {
    const char* what;
    std::function<void(ExportRig&)> arrange;
    std::function<std::string(ExportRig&)> printers_section; // the "Installed Printers" content
    bool native_only = false;
};

void PrintTo(const ScriptRow& row, std::ostream* os) { *os << row.what; }

std::vector<ScriptRow> script_rows() {
    auto with_fault = [](Fault f) { return [f](ExportRig& r) { r.sim.add_fault(f); }; };
    Fault stderr_only;
    stderr_only.tool = "powershell";
    stderr_only.operation = "snapshot-printers";
    stderr_only.exit_code = 1;
    stderr_only.stderr_text = "Get-Printer : The spooler service is not reachable.";
    Fault hang;
    hang.tool = "powershell";
    hang.operation = "snapshot-printers";
    hang.sleep_seconds = 30;
    return {
        {"script writes only to standard error", with_fault(stderr_only),
         [](ExportRig&) { return std::string("Get-Printer : The spooler service is not reachable."); }},
        {"script hangs past its limit", with_fault(hang),
         [](ExportRig&) {
             return "Failed to collect Installed Printers: " + timed_out(ps_args(SECTIONS[1][1]), 2);
         }},
        {"PowerShell missing", [](ExportRig& r) { without_tool(r, "powershell.exe"); },
         [](ExportRig&) { return "Failed to collect Installed Printers: " + not_found(); }, true},
    };
}

class SnapshotScriptsThatFail : public testing::TestWithParam<ScriptRow> {};

TEST_P(SnapshotScriptsThatFail, FillTheirSectionAndTheExportSucceeds) {
    const auto& row = GetParam();
    const std::string label = row.what;
    if (row.native_only && pi::os::is_windows()) GTEST_SKIP() << "natively only";
    ExportRig r;
    row.arrange(r);
    fs::path dest = r.out_dir / "bundle.zip";
    auto before = r.outside_workspace();
    r.export_to(dest);
    expect_exported(r, dest, label);
    EXPECT_EQ(without(r.outside_workspace(), r.root.path(), dest), before);
    std::string snapshot = r.snapshot_in(dest);
    std::string section = "===== Installed Printers =====\r\n" + row.printers_section(r) + "\r\n\r\n";
    EXPECT_NE(snapshot.find(section), std::string::npos) << snapshot;
    if (row.native_only) {
        for (const auto& s : SECTIONS)
            EXPECT_NE(snapshot.find(std::string("Failed to collect ") + s[0] + ": "), std::string::npos)
                << s[0];
    }
    EXPECT_EQ(r.log_text().find("ERROR: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ExportFaultTable, SnapshotScriptsThatFail, testing::ValuesIn(script_rows()),
                         RowName());

struct FailRow {
    const char* what;
    std::function<fs::path(ExportRig&)> destination; // after arranging what is in the way
    std::function<std::string(ExportRig&)> also;     // a text the failure's message holds
    std::uint64_t file_size_limit = 0;               // a full disk when not 0
    bool earlier_export = false;                     // a file at the destination beforehand
};

void check_export_failed(ExportRig& r, const FailRow& row, const std::string& label) {
    const std::string log = r.log_path();
    ASSERT_EQ(r.window.boxes.size(), 1u) << label;
    const auto& box = r.window.boxes[0];
    EXPECT_EQ(box.kind, BoxKind::error) << label;
    EXPECT_EQ(box.title, "Printer Installer") << label;
    const std::string head = "Failed to export support file:\n", tail = "\n\nLog: " + log;
    ASSERT_TRUE(box.text.rfind(head, 0) == 0 && box.text.size() >= head.size() + tail.size() &&
                box.text.compare(box.text.size() - tail.size(), tail.size(), tail) == 0)
        << label << ": " << box.text;
    std::string exc = box.text.substr(head.size(), box.text.size() - head.size() - tail.size());
    EXPECT_NE(exc.find(row.also(r)), std::string::npos) << label << ": " << exc;
    EXPECT_TRUE(has_error_with_details(r.log_text(), "Failed to export support file: ", exc)) << label;
    // The status line keeps the text it had while working; the window is ready for the next try.
    EXPECT_EQ(r.window.status(), "Creating support file...") << label;
    expect_inputs_enabled(r.window, true, label);
    EXPECT_FALSE(r.scratch_left()) << label;
}

void PrintTo(const FailRow& row, std::ostream* os) { *os << row.what; }

std::vector<FailRow> destination_rows() {
    return {
        {"destination folder blocked by a file",
         [](ExportRig& r) {
             write_file(r.out_dir / "not-a-folder", "x");
             return r.out_dir / "not-a-folder" / "bundle.zip";
         },
         [](ExportRig& r) { return pi::os::utf8(r.out_dir / "not-a-folder"); }},
        {"destination is a folder",
         [](ExportRig& r) {
             fs::create_directories(r.out_dir / "bundle.zip");
             return r.out_dir / "bundle.zip";
         },
         [](ExportRig& r) { return pi::os::utf8(r.out_dir / "bundle.zip"); }},
        {"disk fills while the archive is written",
         [](ExportRig& r) {
             // A logo that does not compress makes the archive larger than the limit.
             write_file(r.resources / "BLK.jpg", noise(400000));
             return r.out_dir / "bundle.zip";
         },
         [](ExportRig&) { return std::make_error_code(std::errc::file_too_large).message(); }, 300000},
        {"disk fills while an earlier export is replaced",
         [](ExportRig& r) {
             write_file(r.resources / "BLK.jpg", noise(400000));
             write_file(r.out_dir / "bundle.zip", "an earlier export");
             return r.out_dir / "bundle.zip";
         },
         [](ExportRig&) { return std::make_error_code(std::errc::file_too_large).message(); }, 300000, true},
    };
}

class DestinationThatCannotBeWritten : public testing::TestWithParam<FailRow> {};

TEST_P(DestinationThatCannotBeWritten, EndsTheExportAndTheNextOneSucceeds) {
    const auto& row = GetParam();
    const std::string label = row.what;
    if (row.file_size_limit && !FileSizeLimit::supported())
        GTEST_SKIP() << "needs a per-process file size limit";
    ExportRig r;
    fs::path dest = row.destination(r);
    auto before = without(r.outside_workspace(), r.root.path(), dest);
    if (row.file_size_limit) {
        FileSizeLimit limit(row.file_size_limit);
        r.export_to(dest);
    } else {
        r.export_to(dest);
    }
    check_export_failed(r, row, label);
    EXPECT_EQ(without(r.outside_workspace(), r.root.path(), dest), before);
    // The earlier file is kept whole (an unfinished archive beside it would show above).
    if (row.earlier_export) {
        EXPECT_EQ(read_file(dest), "an earlier export");
    }
    // Usable: the next export to a good place succeeds.
    r.window.boxes.clear();
    fs::path good = r.out_dir / "second.zip";
    r.export_to(good);
    expect_exported(r, good, label + ", second export");
}

INSTANTIATE_TEST_SUITE_P(ExportFaultTable, DestinationThatCannotBeWritten,
                         testing::ValuesIn(destination_rows()), RowName());

TEST(ExportFaultTable, CancellingTheDialogChangesNothing) {
    ExportRig r;
    auto before = r.outside_workspace();
    std::string log = r.log_text(), status = r.window.status();
    r.window.save_dialog_answer.reset();
    r.window.commands.export_support_bundle();
    r.window.run_pending();
    EXPECT_TRUE(r.window.boxes.empty());
    EXPECT_EQ(r.window.status(), status);
    EXPECT_EQ(r.log_text(), log);
    EXPECT_EQ(r.outside_workspace(), before);
}

} // namespace
