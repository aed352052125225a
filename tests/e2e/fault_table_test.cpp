// The fault table: what does the user see, and what is left behind, for every way start-up,
// driver preparation and one installation can fail? Each row is driven for real (a damaged or
// hostile package, a tool that fails, hangs past its limit or is missing, a file in the way, a
// full disk) through the window controller on a fake window, and runs as its own test. For each:
// the exact message the user sees, the ERROR record with the failure's details, the window usable
// again, nothing changed outside the workspace, and for an installation the steps it showed, what
// the printing system holds and a retry that succeeds. (Every way an installation succeeds is a row
// of tests/install/install_e2e_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <system_error>

#include "e2e/fault_rig.h"
#include "e2e/file_size_limit.h"
#include "install/commands.h"
#include "install/limited_tools.h"
#include "install/steps.h"
#include "os/fs.h"
#include "sim/faults.h"
#include "sim/plant_link.h"
#include "test_support/rows.h"

namespace {

namespace fs = std::filesystem;
using namespace pi::test;
using pi::test::Rig;
using pi::ui::BoxKind;
using pi::ui::Control;
using pi::winsim::Fault;
using pi::winsim::State;
namespace steps = pi::test::steps;

const std::string NAME = "Front Desk", HOST = "10.0.0.9", QUEUE = "lp1";

// How a row's failure text is compared.
enum class Match { exact, prefix, contains };

bool matches(const std::string& got, const std::string& want, Match how) {
    switch (how) {
    case Match::exact: return got == want;
    case Match::prefix: return got.rfind(want, 0) == 0;
    case Match::contains: return got.find(want) != std::string::npos;
    }
    return false;
}

std::string q(const std::string& v) { return "'" + pi::exec::ps_single_quote(v) + "'"; }

std::string printer_exists_script(const std::string& name) {
    return "if (Get-Printer -Name " + q(name) + " -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }";
}
std::string port_script() {
    return "Add-PrinterPort -Name " + q(HOST) + " -LprHostAddress " + q(HOST) + " -LprQueueName " + q(QUEUE) +
           " -LprByteCounting -ErrorAction Stop";
}
std::string add_driver_script() { return "Add-PrinterDriver -Name " + q(MODEL) + " -ErrorAction Stop"; }
std::string add_printer_script() {
    return "Add-Printer -Name " + q(NAME) + " -DriverName " + q(MODEL) + " -PortName " + q(HOST) +
           " -ErrorAction Stop";
}

std::vector<std::string> raw_only_args() {
    return {"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", NAME, "attributes", "+RawOnly"};
}
std::vector<std::string> printui_args(Rig& r) {
    return {"rundll32.exe",
            "printui.dll,PrintUIEntry",
            "/ia",
            "/m",
            MODEL,
            "/h",
            "x64",
            "/v",
            "Type 3 - User Mode",
            "/f",
            r.app->model_to_inf.at(MODEL)};
}
std::vector<std::string> reg_args(Rig& r, const std::string& file) {
    return {"reg.exe", "import", pi::os::utf8(r.workspace() / file)};
}

Fault fault(std::string tool, std::string operation) {
    Fault f;
    f.tool = std::move(tool);
    f.operation = std::move(operation);
    return f;
}
Fault failing(std::string tool, std::string operation, std::uint32_t code, std::string stderr_text,
              int nth = 0) {
    Fault f = fault(std::move(tool), std::move(operation));
    f.exit_code = code;
    f.stderr_text = std::move(stderr_text);
    f.nth = nth;
    return f;
}
Fault hanging(std::string tool, std::string operation) {
    Fault f = fault(std::move(tool), std::move(operation));
    f.sleep_seconds = 30;
    return f;
}
Fault skipped(std::string tool, std::string operation) {
    Fault f = fault(std::move(tool), std::move(operation));
    f.skip = true;
    return f;
}

// What the program adds outside the workspace when it starts: its folders (and the log file,
// which the comparison leaves out).
pi::test::Tree with_program_folders(pi::test::Tree tree) {
    for (const char* f :
         {"ProgramData", "ProgramData/Velmor", "ProgramData/Velmor/PrinterInstaller",
          "ProgramData/Velmor/PrinterInstaller/Logs", "ProgramData/Velmor/PrinterInstaller/SupportFiles",
          "ProgramData/Velmor/PrinterInstaller/Temp"})
        tree[pi::os::utf8(fs::path(f).make_preferred())] = "folder";
    return tree;
}

// ---- Driver preparation --------------------------------------------------------------------

struct PrepRow {
    const char* what;
    std::function<std::string()> package; // the bytes of mx_driver.zip; empty: no file
    std::string architecture;
    std::function<std::string(Rig&)> exc; // the failure's message
    Match match = Match::exact;
    std::function<std::string(Rig&)> also = {}; // a text the message holds as well
};

void check_preparation_failed(Rig& r, const PrepRow& row, const std::string& label) {
    const std::string log = r.log_path();
    ASSERT_EQ(r.window.boxes.size(), 1u) << label;
    const auto& box = r.window.boxes[0];
    EXPECT_EQ(box.kind, BoxKind::error) << label;
    EXPECT_EQ(box.title, "Printer Installer") << label;
    const std::string head = "Failed to prepare drivers:\n", tail = "\n\nLog: " + log;
    ASSERT_TRUE(box.text.rfind(head, 0) == 0 && box.text.size() >= head.size() + tail.size() &&
                box.text.compare(box.text.size() - tail.size(), tail.size(), tail) == 0)
        << label << ": " << box.text;
    std::string exc = box.text.substr(head.size(), box.text.size() - head.size() - tail.size());
    EXPECT_TRUE(matches(exc, row.exc(r), row.match)) << label << ": " << exc << "\nwanted: " << row.exc(r);
    if (row.also) {
        EXPECT_NE(exc.find(row.also(r)), std::string::npos) << label << ": " << exc;
    }
    EXPECT_EQ(r.window.status(), "Failed to prepare drivers. See log: " + log) << label;
    EXPECT_TRUE(pi::test::has_error_with_details(r.log_text(), "Error preparing drivers: ", exc)) << label;
    // The Drivers failed state: entries and the list off, export, log folder and closing on.
    EXPECT_FALSE(r.app->models_ready) << label;
    EXPECT_FALSE(r.window.is_enabled(Control::install_button)) << label;
    EXPECT_FALSE(r.window.is_enabled(Control::name_entry)) << label;
    EXPECT_FALSE(r.window.is_enabled(Control::model_listbox)) << label;
    EXPECT_TRUE(r.window.is_enabled(Control::bundle_button)) << label;
    EXPECT_TRUE(r.window.is_enabled(Control::log_button)) << label;
    EXPECT_FALSE(r.window.progress_running) << label;
}

// The standard package and one 4 MiB entry whose central record is there 16 times: unpacked
// as listed it would fill 64 MiB from an archive of a few KiB.
std::string shared_data_bomb() {
    auto entries = pi::test::standard_entries();
    entries.push_back({"d64bit/big.bin", std::string(4 << 20, '\0')});
    std::string z = pi::test::build_zip(entries);
    std::size_t last = z.rfind("PK\x01\x02"), end = z.rfind("PK\x05\x06");
    std::size_t cd = pi::test::get32(z, end + 16), count = entries.size() + 15;
    std::string record = z.substr(last, end - last), out = z.substr(0, end), tail;
    for (int i = 0; i < 15; ++i)
        out += record;
    pi::test::put32(tail, 0x06054b50);
    pi::test::put32(tail, 0);
    pi::test::put16(tail, static_cast<std::uint32_t>(count));
    pi::test::put16(tail, static_cast<std::uint32_t>(count));
    pi::test::put32(tail, static_cast<std::uint32_t>(out.size() - cd));
    pi::test::put32(tail, static_cast<std::uint32_t>(cd));
    pi::test::put16(tail, 0);
    return out + tail;
}

std::string package_copy(Rig& r) { return pi::os::utf8(r.workspace() / "mx_driver.zip"); }
std::string standard_with(const std::vector<pi::test::RawEntry>& extra) {
    auto entries = pi::test::standard_entries();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return pi::test::build_zip(entries);
}

std::vector<PrepRow> preparation_rows() {
    using pi::test::build_zip;
    using pi::test::RawEntry;
    auto copy = package_copy;
    auto with = standard_with;
    RawEntry bad_crc{"d64bit/data.bin", std::string(4000, 'd')};
    bad_crc.crc = 0x12345678;
    return {
        {"package missing", [] { return std::string(); }, "x64",
         [](Rig& r) { return "Driver zip not found at: " + pi::os::utf8(r.resources / "mx_driver.zip"); }},
        {"package not a ZIP archive", [] { return std::string("MZ this is no archive at all"); }, "x64",
         [=](Rig& r) {
             return "Not a ZIP archive, or a truncated one (no end of central directory): '" + copy(r) + "'";
         }},
        {"package cut short",
         [] {
             auto z = build_zip(pi::test::standard_entries());
             return z.substr(0, z.size() / 2);
         },
         "x64",
         [=](Rig& r) {
             return "Not a ZIP archive, or a truncated one (no end of central directory): '" + copy(r) + "'";
         }},
        {"entry damaged (checksum)", [=] { return with({bad_crc}); }, "x64",
         [=](Rig& r) { return "Cannot unpack 'd64bit/data.bin' from '" + copy(r) + "': "; }, Match::prefix},
        {"entry named after a device",
         [=] {
             return with({{"d64bit/NUL.txt", "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Cannot unpack 'd64bit/NUL.txt' from '" + copy(r) + "': its name is that of a device";
         }},
        {"device name with a stream suffix",
         [=] {
             return with({{"d64bit/COM1:pwn", "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Cannot unpack 'd64bit/COM1:pwn' from '" + copy(r) + "': its name is that of a device";
         }},
        {"data stream in a name",
         [=] {
             return with({{"d64bit/cx.inf:hidden", "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Cannot unpack 'd64bit/cx.inf:hidden' from '" + copy(r) +
                    "': its name holds a colon (a data stream on Windows)";
         }},
        {"line break in a name",
         [=] {
             return with({{"d64bit/x.inf\r\n2026-04-09 10:15:00,000 INFO: Ready", "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Corrupt ZIP archive '" + copy(r) + "': entry " +
                    std::to_string(pi::test::standard_entries().size() + 1) +
                    " has a name holding a control character (U+000D)";
         }},
        {"many records for one entry's data", [] { return shared_data_bomb(); }, "x64",
         [=](Rig& r) {
             std::string n = std::to_string(pi::test::standard_entries().size() + 1);
             return "Corrupt ZIP archive '" + copy(r) + "': entries " + n + " ('d64bit/big.bin') and " +
                    std::to_string(std::stoi(n) + 1) + " ('d64bit/big.bin') overlap";
         }},
        // Packages that would take minutes to unpack end before anything is written.
        {"100,000 entries",
         [] {
             auto entries = pi::test::standard_entries();
             for (int i = 0; i < 100000; ++i)
                 entries.push_back({"d64bit/f" + std::to_string(i), "", 0});
             return build_zip(entries, true); // more than a 16-bit count holds
         },
         "x64",
         [=](Rig& r) {
             return "Refused ZIP archive '" + copy(r) + "': it holds " +
                    std::to_string(pi::test::standard_entries().size() + 100000) +
                    " entries, more than the 50000 a driver package may hold";
         }},
        {"5,000 nested folders",
         [] {
             auto entries = pi::test::standard_entries();
             std::string folder;
             for (int i = 0; i < 5000; ++i)
                 entries.push_back({folder += "d/", ""});
             return build_zip(entries);
         },
         "x64",
         [=](Rig& r) {
             return "Refused ZIP archive '" + copy(r) + "': entry " +
                    std::to_string(pi::test::standard_entries().size() + 33) +
                    " lies 33 folders deep, more than the 32 a driver package may use";
         }},
        {"path longer than Windows makes",
         [=] {
             return with({{"d64bit/" + std::string(300, 'n'), "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Refused ZIP archive '" + copy(r) + "': entry " +
                    std::to_string(pi::test::standard_entries().size() + 1) + " would have a path of ";
         },
         Match::prefix, [](Rig&) { return std::string("more than the 259 that Windows allows a file"); }},
        {"name in the Windows object namespace",
         [=] {
             return with({{"\\\\?\\C:\\pwn.txt", "x"}});
         },
         "x64",
         [=](Rig& r) {
             return "Cannot unpack '\\\\?\\C:\\pwn.txt' from '" + copy(r) +
                    "': its name begins with \\\\?\\, a path of the Windows object namespace";
         }},
        {"architecture without a driver folder", [] { return build_zip(pi::test::standard_entries()); },
         "x86", [](Rig&) { return std::string("Unsupported architecture: x86"); }},
        {"no driver folder for the architecture", [] { return build_zip(pi::test::standard_entries()); },
         "ARM",
         [](Rig&) {
             return std::string(
                 "Could not find driver folder for architecture 'ARM' under extracted folder.");
         }},
        {"no models in the INF files",
         [] {
             return build_zip(
                 {{"d64bit/empty.inf", "[Version]\r\n"}, {"mx_pp1.txt", "x"}, {"mx_pp2.txt", "x"}});
         },
         "x64",
         [](Rig& r) {
             return "No printer models were discovered in: " + pi::os::utf8(r.workspace() / "d64bit");
         }},
    };
}

void PrintTo(const PrepRow& row, std::ostream* os) { *os << row.what; }

class DriverPreparation : public testing::TestWithParam<PrepRow> {};

TEST_P(DriverPreparation, FailsWithItsMessageAndTheWindowCloses) {
    const auto& row = GetParam();
    const std::string label = row.what;
    Rig r(row.package());
    r.architecture = row.architecture;
    auto before = with_program_folders(r.outside_workspace());
    r.start();
    check_preparation_failed(r, row, label);
    EXPECT_EQ(r.outside_workspace(), before);
    // Closing works and removes the workspace.
    fs::path ws = r.workspace();
    r.window.close_handler();
    EXPECT_TRUE(r.window.destroyed);
    EXPECT_FALSE(fs::exists(ws));
}

INSTANTIATE_TEST_SUITE_P(FaultTable, DriverPreparation, testing::ValuesIn(preparation_rows()), RowName());

// Hostile names are tamed, not refused: everything lands inside the workspace.
TEST(FaultTable, HostilePackageStaysInsideTheWorkspace) {
    auto entries = pi::test::standard_entries();
    for (const char* name :
         {"../escape1.txt", "../../escape2.txt", "../../../escape3.txt", "/abs/escape4.txt",
          "d64bit/../../escape5.txt", "..\\..\\escape6.txt", "C:\\escape7.txt"})
        entries.push_back({name, "hostile"});
    // An entry made as a link is written as the file it claims to be; of two names that are one
    // file on Windows the later one is written there.
    pi::test::RawEntry link{"d64bit/link", "../../../../outside"};
    link.unix_mode = 0120777;
    entries.push_back(link);
    entries.push_back({"d64bit/\xc3\x89.txt", "first"});
    entries.push_back({"d64bit/\xc3\xa9.txt", "second"});
    Rig r(pi::test::build_zip(entries));
    auto before = with_program_folders(r.outside_workspace());
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready) << (r.window.boxes.empty() ? "" : r.window.boxes[0].text);
    EXPECT_EQ(r.window.status(), "Ready. Found 1 printer models.");
    EXPECT_EQ(r.outside_workspace(), before);
    // Climbing components are dropped, not resolved.
    for (const char* inside : {"escape1.txt", "escape2.txt", "escape3.txt", "abs/escape4.txt",
                               "d64bit/escape5.txt", "escape6.txt", "escape7.txt"})
        EXPECT_TRUE(fs::is_regular_file(r.workspace() / inside)) << inside;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(r.workspace() / "d64bit" / "link")));
    std::set<std::string> accented;
    for (const auto& e : fs::directory_iterator(r.workspace() / "d64bit"))
        if (static_cast<unsigned char>(pi::os::utf8(e.path().filename())[0]) >= 0x80)
            accented.insert(pi::os::utf8(e.path().filename()));
    if (pi::os::is_windows()) {
        EXPECT_EQ(accented, std::set<std::string>{"\xc3\xa9.txt"});
        EXPECT_EQ(read_file(r.workspace() / "d64bit" / pi::os::u8path("\xc3\xa9.txt")), "second");
    } else {
        EXPECT_EQ(accented, (std::set<std::string>{"\xc3\x89.txt", "\xc3\xa9.txt"}));
    }
}

// Links planted in the workspace before Close (a folder link, a link to a file, a link to an
// empty folder): cleanup removes the workspace without following them, so everything outside it
// stays as it was, and the window closes.
// A link at `link` that leads to `target`: natively a symbolic link; under Wine, which shows a
// Unix link as what it leads to, a name that opens the target's own file.
bool planted_link_leads_to(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    if (!pi::os::is_windows())
        return fs::is_symlink(fs::symlink_status(link, ec)) && fs::equivalent(link, target, ec);
    auto id = pi::os::file_id_of(link);
    return id && id == pi::os::file_id_of(target);
}

TEST(FaultTable, LinksPlantedInTheWorkspaceBeforeClose) {
    Rig r;
    fs::path outside = r.root.path() / "outside";
    fs::create_directories(outside / "sub");
    fs::create_directories(outside / "empty");
    write_file(outside / "keep.txt", "theirs");
    write_file(outside / "sub" / "keep2.txt", "theirs too");
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready);
    const std::pair<const char*, fs::path> links[] = {{"d64bit/planted", outside},
                                                      {"planted_file", outside / "keep.txt"},
                                                      {"d64bit/planted_empty", outside / "empty"}};
    for (const auto& [link, target] : links) {
        if (!pi::winsim::plant_link(r.workspace() / link, target)) GTEST_SKIP() << "no links here";
        ASSERT_TRUE(planted_link_leads_to(r.workspace() / link, target)) << link << " was not planted";
    }
    auto before = r.outside_workspace();
    fs::path ws = r.workspace();
    r.window.close_handler();
    EXPECT_TRUE(r.window.destroyed);
    EXPECT_EQ(r.outside_workspace(), before);
    EXPECT_EQ(read_file(outside / "keep.txt"), "theirs");
    EXPECT_EQ(read_file(outside / "sub" / "keep2.txt"), "theirs too");
    EXPECT_TRUE(fs::is_directory(outside / "empty"));
    EXPECT_NE(r.log_text().find("INFO: Cleaned up temp dir: " + pi::os::utf8(ws)), std::string::npos);
    // Where links are real they go with the rest; Wine shows them as their targets, so there they stay.
    if (!pi::os::is_windows()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(ws)));
    }
    for (const auto& [link, target] : links)
        pi::winsim::remove_planted_link(ws / link);
}

// ---- Start-up ------------------------------------------------------------------------------

// The application data folder or the workspace cannot be created: window construction fails
// and the failure reaches the entry point, which reports it and ends; nothing is left half made.
struct FolderRow {
    const char* what;
    std::function<void(Rig&)> block;
};

void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.what; }

std::vector<FolderRow> folder_rows() {
    return {
        {"application data folder blocked by a file",
         [](Rig& r) { write_file(r.program_data, "in the way"); }},
    };
}

class FoldersThatCannotBeCreated : public testing::TestWithParam<FolderRow> {};

TEST_P(FoldersThatCannotBeCreated, StartFailsAndNothingIsLeftHalfMade) {
    const auto& row = GetParam();
    Rig r;
    row.block(r);
    auto before = r.outside_workspace();
    EXPECT_THROW(pi::ui::PrinterInstallerApp(r.window, r.system()), std::filesystem::filesystem_error);
    pi::log::close();
    auto after = r.outside_workspace();
    // At most the program's own folders and its log file appeared.
    for (const auto& [path, kind] : after)
        if (!before.count(path)) {
            EXPECT_TRUE(kind == "folder" || path.find("Logs") != std::string::npos) << path;
        }
    EXPECT_TRUE(r.window.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(FaultTable, FoldersThatCannotBeCreated, testing::ValuesIn(folder_rows()), RowName());

// An entry of the tree that is not ours is moved aside with what it holds, a new one takes its
// place and the program starts; the log says where the old one went, and nothing is written
// through a link.
struct PlantedRow {
    const char* what;
    fs::path planted; // below ProgramData
    std::function<void(Rig&, const fs::path&)> plant;
    bool links = false; // Wine shows a link as a plain folder
};

void PrintTo(const PlantedRow& row, std::ostream* os) { *os << row.what; }

std::vector<PlantedRow> planted_rows() {
    const fs::path app = fs::path("Velmor") / "PrinterInstaller";
    auto file = [](Rig&, const fs::path& p) { write_file(p, "in the way"); };
    auto link = [](Rig& r, const fs::path& p) {
        fs::create_directories(r.root.path() / "elsewhere");
        fs::create_directory_symlink(r.root.path() / "elsewhere", p);
    };
    return {
        {"Velmor is a file", "Velmor", file},
        {"SupportFiles is a file", app / "SupportFiles", file},
        {"Velmor is a link to a folder elsewhere", "Velmor", link, true},
        {"Logs is a link to a folder elsewhere", app / "Logs", link, true},
        {"Temp (the workspaces' folder) is a file", app / "Temp", file},
        {"Temp (the workspaces' folder) is a link to a folder elsewhere", app / "Temp", link, true},
    };
}

class EntriesNotOurs : public testing::TestWithParam<PlantedRow> {};

TEST_P(EntriesNotOurs, AreMovedAsideAndTheProgramStarts) {
    const auto& row = GetParam();
    if (row.links && pi::os::is_windows()) GTEST_SKIP() << "Wine shows a link as a plain folder";
    Rig r;
    const fs::path planted = r.program_data / row.planted;
    fs::create_directories(planted.parent_path());
    row.plant(r, planted);
    auto& started = r.start();
    ASSERT_TRUE(started.models_ready);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(planted))) << "none made in its place";
    std::string log = r.log_text();
    auto at = log.find("WARNING: The folder " + pi::os::utf8(planted) + " was not used: ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string moved = " It was moved aside to ";
    auto to = log.find(moved, at);
    ASSERT_NE(to, std::string::npos);
    to += moved.size();
    fs::path aside = pi::os::u8path(log.substr(to, log.find(" for an administrator", to) - to));
    EXPECT_EQ(aside.parent_path(), planted.parent_path());
    if (row.links) {
        EXPECT_TRUE(fs::is_symlink(aside));
        EXPECT_TRUE(fs::is_empty(r.root.path() / "elsewhere")) << "written through";
    } else {
        EXPECT_EQ(read_file(aside), "in the way");
    }
    EXPECT_TRUE(r.window.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(FaultTable, EntriesNotOurs, testing::ValuesIn(planted_rows()), RowName());

// ---- One installation ----------------------------------------------------------------------

// The installation's limits for a row. A row whose tool hangs shrinks them; only the call that
// hangs keeps them, every other call runs with the program's own (see limit_only).
struct RowLimits {
    // Not an aggregate: for a designated row that leaves it out, GCC 12 at -O3 (the Windows
    // build) warns that the defaulted function member may be used uninitialised.
    RowLimits() = default;
    RowLimits(pi::install::Timeouts l, std::function<pi::test::CallArgs(Rig&)> o = {}, bool v = false)
        : limits(l), overruns(std::move(o)), virtual_clock(v) {}

    pi::install::Timeouts limits;
    std::function<pi::test::CallArgs(Rig&)> overruns;
    bool virtual_clock = false; // waits take no real time and poll a fixed number of times
};

RowLimits short_limits_for(std::function<pi::test::CallArgs(Rig&)> overruns) {
    return {{2, 2, 1}, std::move(overruns)};
}
std::function<pi::test::CallArgs(Rig&)> call(pi::test::CallArgs args) {
    return [args](Rig&) { return args; };
}

struct InstallRow {
    const char* what;
    std::function<void(Rig&)> arrange;    // after driver preparation, before the button
    std::function<std::string(Rig&)> exc; // the failure's message
    Match match = Match::exact;
    std::function<std::string(Rig&)> also = {}; // a text the message holds as well
    RowLimits limits = {};
    bool native_only = false;                    // a tool missing from PATH, or winsim's reg
    std::function<void(Rig&)> repair = {};       // undoes what arrange put in the way, before the retry
    std::vector<std::string> steps = {};         // the steps the installation showed; empty: not checked
    std::function<void(Rig&, State&)> left = {}; // what the printing system holds after the failure
};

void PrintTo(const InstallRow& row, std::ostream* os) { *os << row.what; }

// The statuses shown between "Installing printer..." and the installation's last status.
std::vector<std::string> steps_shown(const FakeWindow& w) {
    const auto& h = w.status_history;
    auto start = std::find(h.rbegin(), h.rend(), "Installing printer...").base();
    if (start == h.begin() || start == h.end()) return {};
    return {start, h.end() - 1};
}

void expect_nothing_after_port(Rig& r, const State& s) {
    EXPECT_EQ(s.ports.size(), 1u);
    EXPECT_TRUE(s.printers.empty());
    EXPECT_TRUE(r.sim.calls("add-printer").empty());
}

void check_installation_failed(Rig& r, const InstallRow& row, const std::string& label) {
    const std::string log = r.log_path();
    ASSERT_EQ(r.window.boxes.size(), 1u) << label;
    const auto& box = r.window.boxes[0];
    EXPECT_EQ(box.kind, BoxKind::error) << label;
    EXPECT_EQ(box.title, "Printer Installer") << label;
    const std::string head = "Installation failed:\n", tail = "\n\nLog: " + log;
    ASSERT_TRUE(box.text.rfind(head, 0) == 0 && box.text.size() >= head.size() + tail.size() &&
                box.text.compare(box.text.size() - tail.size(), tail.size(), tail) == 0)
        << label << ": " << box.text;
    std::string exc = box.text.substr(head.size(), box.text.size() - head.size() - tail.size());
    EXPECT_TRUE(matches(exc, row.exc(r), row.match)) << label << ":\n" << exc << "\nwanted:\n" << row.exc(r);
    if (row.also) {
        EXPECT_NE(exc.find(row.also(r)), std::string::npos) << label << ": " << exc;
    }
    EXPECT_EQ(r.window.status(), "Failed. See log: " + log) << label;
    EXPECT_TRUE(pi::test::has_error_with_details(r.log_text(), "Installation failed: ", exc)) << label;
    EXPECT_NE(r.app->last_install_summary.find("Install failed\nPrinter: " + NAME), std::string::npos)
        << label;
    EXPECT_NE(r.app->last_install_summary.find("\nError: " + exc + "\nLog: " + log), std::string::npos)
        << label;
    // Ready again, with what the user typed still there.
    expect_inputs_enabled(r.window, true, label);
    EXPECT_EQ(r.window.text(Control::name_entry), NAME) << label;
    EXPECT_EQ(r.window.text(Control::ip_entry), HOST) << label;
    EXPECT_EQ(r.window.text(Control::queue_entry), QUEUE) << label;
}

void check_retry_succeeds(Rig& r, const InstallRow& row, const std::string& label) {
    pi::winsim::save_faults(r.sim.dir(), {});
    pi::winsim::set_env("PATH", pi::os::utf8(pi::winsim::tools_dir()));
    if (row.repair) row.repair(r);
    r.app->install_limits = {};
    if (!pi::os::is_windows()) {
        // Staging an INF a second time ends pnputil with 259, which a POSIX exit status cannot
        // carry: natively the retry stages it anew.
        auto s = r.sim.state();
        s.driver_store.clear();
        r.sim.set_state(s);
    }
    r.install("Retry Printer");
    ASSERT_EQ(r.window.boxes.size(), 2u) << label;
    EXPECT_EQ(r.window.boxes[1].kind, BoxKind::info) << label << ": " << r.window.boxes[1].text;
    EXPECT_EQ(r.window.boxes[1].text, "Printer 'Retry Printer' installed successfully.\n\n") << label;
    EXPECT_EQ(r.window.status(), "Completed. Log: " + r.log_path()) << label;
    EXPECT_TRUE(r.sim.state().find_printer("Retry Printer")) << label;
}

std::vector<InstallRow> installation_rows() {
    auto add = [](Fault f) { return [f](Rig& r) { r.sim.add_fault(f); }; };
    auto add2 = [](Fault a, Fault b) {
        return [a, b](Rig& r) {
            r.sim.add_fault(a);
            r.sim.add_fault(b);
        };
    };
    auto text = [](std::string s) { return [s](Rig&) { return s; }; };
    const std::string denied = "Access is denied.";
    return {
        {.what = "printer already installed",
         .arrange =
             [](Rig& r) {
                 auto s = r.sim.state();
                 s.printers.push_back({NAME, "Other Driver", "LPT1:"});
                 r.sim.set_state(s);
             },
         .exc = text("A printer named '" + NAME +
                     "' already exists. Choose a different name or remove the existing printer first."),
         .steps = {steps::CHECK},
         .left =
             [](Rig& r, State& s) {
                 EXPECT_EQ(r.sim.calls().size(), 1u);
                 EXPECT_TRUE(s.ports.empty());
                 EXPECT_TRUE(s.driver_store.empty());
                 ASSERT_TRUE(s.find_printer(NAME));
                 EXPECT_EQ(s.find_printer(NAME)->driver, "Other Driver");
             }},
        {"printer query hangs",
         add(hanging("powershell", "printer-exists")),
         text(timed_out(ps_args(printer_exists_script(NAME)), 2)),
         Match::exact,
         {},
         short_limits_for(call(ps_args(printer_exists_script(NAME))))},
        {"PowerShell missing",
         [](Rig& r) { without_tool(r, "powershell.exe"); },
         text(not_found()),
         Match::exact,
         {},
         {},
         true},
        {"port creation fails", add(failing("powershell", "add-printer-port", 5, denied)),
         text(failed(ps_args(port_script()), 5, denied))},
        {"port creation hangs",
         add(hanging("powershell", "add-printer-port")),
         text(timed_out(ps_args(port_script()), 2)),
         Match::exact,
         {},
         short_limits_for(call(ps_args(port_script())))},
        {.what = "staging fails",
         .arrange = add([] {
             Fault f = fault("pnputil", "add-driver");
             f.exit_code = 5;
             f.stdout_text = "Adding the driver package failed: Access is denied.\n";
             return f;
         }()),
         .exc = text("pnputil failed: Adding the driver package failed: Access is denied.\n"),
         .steps = steps::until(steps::STAGE),
         .left =
             [](Rig& r, State& s) {
                 expect_nothing_after_port(r, s);
                 EXPECT_TRUE(s.driver_store.empty());
                 // pnputil's own words stand in the message; the command line is not logged.
                 EXPECT_EQ(r.log_text().find("pnputil.exe"), std::string::npos);
             }},
        {"pnputil missing",
         [](Rig& r) { without_tool(r, "pnputil.exe"); },
         text(not_found()),
         Match::exact,
         {},
         {},
         true},
        {"driver registration fails",
         add(failing("powershell", "add-printer-driver", 1, "The specified driver does not exist.")),
         text(failed(ps_args(add_driver_script()), 1, "The specified driver does not exist."))},
        {"fallback registration fails",
         add2(skipped("powershell", "add-printer-driver"),
              failing("rundll32", "install-driver", 1, "Operation could not be completed.")),
         [](Rig& r) { return failed(printui_args(r), 1, "Operation could not be completed."); }},
        {"fallback registration hangs",
         add2(skipped("powershell", "add-printer-driver"), hanging("rundll32", "install-driver")),
         [](Rig& r) { return timed_out(printui_args(r), 2); },
         Match::exact,
         {},
         short_limits_for(printui_args)},
        {.what = "driver never registered",
         .arrange = add2(skipped("powershell", "add-printer-driver"), skipped("rundll32", "install-driver")),
         .exc = text("Driver '" + MODEL + "' could not be registered."),
         .steps =
             [] {
                 auto shown = steps::until(steps::REGISTER);
                 shown.push_back(steps::FALLBACK);
                 return shown;
             }(),
         .left =
             [](Rig& r, State& s) {
                 expect_nothing_after_port(r, s);
                 EXPECT_TRUE(s.drivers.empty());
                 EXPECT_EQ(s.driver_store.size(), 1u);
                 EXPECT_EQ(r.sim.calls("driver-exists").size(), 3u);
             }},
        {.what = "printer creation fails",
         .arrange = add(failing("powershell", "add-printer", 1, "The printer driver is unknown.")),
         .exc = text(failed(ps_args(add_printer_script()), 1, "The printer driver is unknown.")),
         .steps = steps::until(steps::CREATE),
         .left =
             [](Rig& r, State& s) {
                 EXPECT_EQ(s.drivers.size(), 1u);
                 EXPECT_TRUE(s.printers.empty());
                 EXPECT_EQ(r.sim.calls("add-printer").size(), 1u);
             }},
        {.what = "printer creation hangs",
         .arrange = add(hanging("powershell", "add-printer")),
         .exc = text(timed_out(ps_args(add_printer_script()), 2)),
         .limits = short_limits_for(call(ps_args(add_printer_script()))),
         .steps = steps::until(steps::CREATE),
         .left =
             [](Rig& r, State& s) {
                 EXPECT_EQ(s.drivers.size(), 1u);
                 EXPECT_TRUE(s.printers.empty());
                 EXPECT_EQ(r.log_text().find("Add-Printer : "), std::string::npos);
             }},
        {"raw-only attribute fails", add(failing("rundll32", "set-attributes", 1, denied, 1)),
         text(failed(raw_only_args(), 1, denied))},
        {"raw-only attribute hangs",
         add(hanging("rundll32", "set-attributes")),
         text(timed_out(raw_only_args(), 2)),
         Match::exact,
         {},
         short_limits_for(call(raw_only_args()))},
        {"rundll32 missing",
         [](Rig& r) { without_tool(r, "rundll32.exe"); },
         text(not_found()),
         Match::exact,
         {},
         {},
         true},
        // Under Wine reg.exe is Wine's own: faults of winsim's reg apply natively only.
        {"first registry import fails",
         add(failing("reg", "import", 1, "ERROR: Error accessing the registry.", 1)),
         [](Rig& r) {
             return "Registry import failed: " +
                    failed(reg_args(r, "HKLM.reg"), 1, "ERROR: Error accessing the registry.");
         },
         Match::exact,
         {},
         {},
         true},
        {"second registry import fails",
         add(failing("reg", "import", 1, "ERROR: Error accessing the registry.", 2)),
         [](Rig& r) {
             return "Registry import failed: " +
                    failed(reg_args(r, "HKCU.reg"), 1, "ERROR: Error accessing the registry.");
         },
         Match::exact,
         {},
         {},
         true},
        {"registry import hangs",
         add(hanging("reg", "import")),
         [](Rig& r) { return "Registry import failed: " + timed_out(reg_args(r, "HKLM.reg"), 2); },
         Match::exact,
         {},
         short_limits_for([](Rig& r) { return reg_args(r, "HKLM.reg"); }),
         true},
        {.what = "registry file refused by reg.exe",
         .arrange =
             [](Rig& r) {
                 pi::test::write_file(r.workspace() / "mx_pp1.txt", "This is no registry file.\r\n");
             },
         .exc = [](Rig& r) { return "Registry import failed: " + failed(reg_args(r, "HKLM.reg"), 1, ""); },
         .match = Match::prefix,
         .repair =
             [](Rig& r) { pi::test::write_file(r.workspace() / "mx_pp1.txt", pi::test::HKLM_TEMPLATE); },
         .steps = steps::until(steps::APPLY),
         .left =
             [](Rig& r, State& s) {
                 ASSERT_TRUE(s.find_printer(NAME));
                 EXPECT_TRUE(s.find_printer(NAME)->raw_only);
                 EXPECT_TRUE(fs::exists(r.workspace() / "HKCU.reg"));
                 EXPECT_EQ(s.spooler_restarts, 0);
                 if (!pi::os::is_windows()) {
                     EXPECT_EQ(r.sim.calls("import").size(), 1u);
                 }
                 // The second file is not imported after the first failed.
                 EXPECT_EQ(r.log_text().find("Running process: reg.exe import " +
                                             pi::os::utf8(r.workspace() / "HKCU.reg")),
                           std::string::npos);
             }},
        {"reg.exe missing",
         [](Rig& r) { without_tool(r, "reg.exe"); },
         text("Registry import failed: " + not_found()),
         Match::exact,
         {},
         {},
         true},
        {"template unreadable (a folder in its place)",
         [](Rig& r) {
             fs::remove(r.workspace() / "mx_pp1.txt");
             fs::create_directory(r.workspace() / "mx_pp1.txt");
         },
         [](Rig& r) {
             return "Registry import failed: Failed to read registry template '" +
                    pi::os::utf8(r.workspace() / "mx_pp1.txt") + "': ";
         },
         Match::prefix,
         {},
         {},
         false,
         [](Rig& r) {
             fs::remove(r.workspace() / "mx_pp1.txt");
             pi::test::write_file(r.workspace() / "mx_pp1.txt", pi::test::HKLM_TEMPLATE);
         }},
        {"registry file cannot be written (a folder in its place)",
         [](Rig& r) { fs::create_directory(r.workspace() / "HKCU.reg"); },
         text("Registry import failed: "),
         Match::prefix,
         [](Rig& r) { return pi::os::utf8(r.workspace() / "HKCU.reg"); },
         {},
         false,
         [](Rig& r) { fs::remove(r.workspace() / "HKCU.reg"); }},
        {.what = "spooler does not return to Running",
         .arrange = add([] {
             Fault f = fault("powershell", "restart-spooler");
             f.spooler_polls = -1;
             return f;
         }()),
         .exc = text(failed(ps_args(pi::install::RESTART_SPOOLER_SCRIPT), 1,
                            "Print Spooler did not return to Running state in time.")),
         .match = Match::prefix,
         .repair =
             [](Rig& r) {
                 auto s = r.sim.state();
                 s.spooler_status = pi::winsim::SpoolerStatus::running;
                 s.pending_polls = 0;
                 r.sim.set_state(s);
             },
         .steps = steps::until(steps::REFRESH),
         .left =
             [](Rig&, State& s) {
                 ASSERT_TRUE(s.find_printer(NAME));
                 EXPECT_TRUE(s.find_printer(NAME)->raw_only);
                 EXPECT_EQ(s.spooler_status, pi::winsim::SpoolerStatus::stopped);
             }},
        {"spooler restart hangs",
         add(hanging("powershell", "restart-spooler")),
         text(timed_out(ps_args(pi::install::RESTART_SPOOLER_SCRIPT), 2)),
         Match::exact,
         {},
         short_limits_for(call(ps_args(pi::install::RESTART_SPOOLER_SCRIPT)))},
        {.what = "printer does not reappear",
         .arrange = add([] {
             Fault f = fault("powershell", "restart-spooler");
             f.hide = 1000;
             f.hide_printer = NAME;
             return f;
         }()),
         .exc =
             text("Printer '" + NAME + "' did not reappear after the spooler refresh. See log for details."),
         .limits = RowLimits{{60, 180, 2}, {}, true},
         .steps = steps::until(steps::REFRESH),
         .left =
             [](Rig& r, State& s) {
                 EXPECT_TRUE(s.find_printer(NAME));
                 EXPECT_EQ(s.ports.size(), 1u);
                 EXPECT_EQ(s.drivers.size(), 1u);
                 // The query before the port, then polls at 0 and 1 s of the two seconds.
                 EXPECT_EQ(r.sim.calls("printer-exists").size(), 3u);
                 EXPECT_EQ(r.sim.calls("set-attributes").size(), 1u);
             }},
        {"raw-only attribute fails after the restart",
         add(failing("rundll32", "set-attributes", 1, denied, 2)), text(failed(raw_only_args(), 1, denied))},
        {.what = "printer gone at the final check",
         .arrange = add(failing("powershell", "printer-exists", 1, "", 3)),
         .exc = text("Printer '" + NAME + "' was not found after install."),
         .steps = steps::ALL,
         .left =
             [](Rig& r, State& s) {
                 const auto* p = s.find_printer(NAME);
                 ASSERT_TRUE(p);
                 EXPECT_EQ(p->driver, MODEL);
                 EXPECT_EQ(p->port, HOST);
                 EXPECT_TRUE(p->raw_only);
                 EXPECT_EQ(r.sim.calls("set-attributes").size(), 2u);
                 EXPECT_EQ(r.sim.calls("driver-exists").size(), 3u);
                 EXPECT_EQ(r.sim.calls("add-driver").size(), 1u);
                 EXPECT_EQ(s.spooler_status, pi::winsim::SpoolerStatus::running);
             }},
        {.what = "spooler stopped from the start",
         .arrange =
             [](Rig& r) {
                 auto s = r.sim.state();
                 s.spooler_status = pi::winsim::SpoolerStatus::stopped;
                 r.sim.set_state(s);
             },
         .exc = text(failed(ps_args(port_script()), 1,
                            "Add-PrinterPort : The spooler service is not reachable. Ensure the spooler "
                            "service is running.")),
         .match = Match::prefix,
         .repair =
             [](Rig& r) {
                 auto s = r.sim.state();
                 s.spooler_status = pi::winsim::SpoolerStatus::running;
                 r.sim.set_state(s);
             },
         .steps = steps::until(steps::CREATE_PORT),
         .left =
             [](Rig& r, State& s) {
                 EXPECT_TRUE(s.ports.empty());
                 EXPECT_TRUE(s.driver_store.empty());
                 EXPECT_EQ(r.sim.calls().size(), 3u);
                 EXPECT_EQ(s.spooler_status, pi::winsim::SpoolerStatus::stopped);
             }},
    };
}

class Installation : public testing::TestWithParam<InstallRow> {};

TEST_P(Installation, FailsWithItsMessageAndARetrySucceeds) {
    const auto& row = GetParam();
    const std::string label = row.what;
    if (row.native_only && pi::os::is_windows()) GTEST_SKIP() << "natively only";
    Rig r;
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready);
    r.window.boxes.clear();
    app.install_limits = row.limits.limits;
    if (row.limits.overruns) {
        auto args = row.limits.overruns(r);
        app.install_tools =
            limit_only(app.install_tools, [args](const pi::test::CallArgs& a) { return a == args; });
    }
    if (row.limits.virtual_clock) app.install_tools = pi::test::on_virtual_clock(app.install_tools);
    row.arrange(r);
    auto before = r.outside_workspace();
    r.install(NAME);
    check_installation_failed(r, row, label);
    EXPECT_EQ(r.outside_workspace(), before);
    if (!row.steps.empty()) {
        EXPECT_EQ(steps_shown(r.window), row.steps);
    }
    if (row.left) {
        auto state = r.sim.state();
        row.left(r, state);
    }
    check_retry_succeeds(r, row, label);
}

INSTANTIATE_TEST_SUITE_P(FaultTable, Installation, testing::ValuesIn(installation_rows()), RowName());

// Staging runs without a time limit: a slow pnputil is waited for.
TEST(FaultTable, SlowStagingIsWaitedFor) {
    Rig r;
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready);
    r.window.boxes.clear();
    app.install_limits = {1, 1, 1};
    app.install_tools =
        limit_only(app.install_tools, [](const pi::test::CallArgs& a) { return a[0] == "pnputil.exe"; });
    Fault slow = fault("pnputil", "add-driver");
    slow.sleep_seconds = 2;
    r.sim.add_fault(slow);
    r.install(NAME);
    ASSERT_EQ(r.window.boxes.size(), 1u);
    EXPECT_EQ(r.window.boxes[0].text, "Printer '" + NAME + "' installed successfully.\n\n");
}

// ---- A full disk ---------------------------------------------------------------------------

// Each part of the work against a per-process file size limit that it reaches.
class FaultTableDiskFull : public testing::Test {
  protected:
    void SetUp() override {
        if (!pi::test::FileSizeLimit::supported()) GTEST_SKIP() << "needs a per-process file size limit";
    }
    const std::string too_large = std::make_error_code(std::errc::file_too_large).message();
};

// The copy of the package: larger than the limit (stored, so the archive is as large).
TEST_F(FaultTableDiskFull, CopyingThePackage) {
    auto entries = pi::test::standard_entries();
    entries.push_back({"d64bit/big.bin", noise(300000), 0});
    Rig r(pi::test::build_zip(entries));
    auto before = with_program_folders(r.outside_workspace());
    {
        pi::test::FileSizeLimit limit(200000);
        r.start();
    }
    PrepRow row{"copy of the package fills the disk",
                nullptr,
                "x64",
                [&](Rig&) { return "filesystem error: cannot write file: " + too_large; },
                Match::prefix,
                [](Rig& rig) { return pi::os::utf8(rig.workspace() / "mx_driver.zip"); }};
    check_preparation_failed(r, row, row.what);
    EXPECT_EQ(r.outside_workspace(), before);
}

// Unpacking: a small archive whose entry grows past the limit.
TEST_F(FaultTableDiskFull, Unpacking) {
    auto entries = pi::test::standard_entries();
    // One random bit a byte: it packs into less than the limit, but not so well that it would be
    // refused as a bomb before unpacking, as zeros would.
    std::string noise(1 << 20, '\0');
    std::uint32_t x = 1;
    for (char& c : noise)
        c = static_cast<char>('a' + ((x = x * 1664525u + 1013904223u) >> 31));
    entries.push_back({"d64bit/zeros.bin", noise});
    Rig r(pi::test::build_zip(entries));
    auto before = with_program_folders(r.outside_workspace());
    {
        pi::test::FileSizeLimit limit(256 * 1024);
        r.start();
    }
    PrepRow row{"unpacking fills the disk",
                nullptr,
                "x64",
                [&](Rig&) { return "filesystem error: cannot write file: " + too_large; },
                Match::prefix,
                [](Rig& rig) { return pi::os::utf8(rig.workspace() / "d64bit" / "zeros.bin"); }};
    check_preparation_failed(r, row, row.what);
    EXPECT_EQ(r.outside_workspace(), before);
}

// Writing the registry files: the template is larger than the limit once in UTF-16.
TEST_F(FaultTableDiskFull, WritingTheRegistryFiles) {
    auto entries = pi::test::standard_entries();
    entries[2].data = pi::test::HKLM_TEMPLATE + std::string(150000, ';') + "\r\n";
    Rig r(pi::test::build_zip(entries));
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready);
    r.window.boxes.clear();
    auto before = r.outside_workspace();
    {
        pi::test::FileSizeLimit limit(200000);
        r.install(NAME);
    }
    InstallRow row{"registry file fills the disk", nullptr,
                   [&](Rig&) {
                       return "Registry import failed: filesystem error: Cannot write registry file: " +
                              too_large;
                   },
                   Match::prefix, [](Rig& rig) { return pi::os::utf8(rig.workspace() / "HKLM.reg"); }};
    check_installation_failed(r, row, row.what);
    EXPECT_EQ(r.outside_workspace(), before);
}

// The log: records that no longer fit are lost, and the installation goes on to its end.
TEST_F(FaultTableDiskFull, TheLog) {
    Rig r;
    auto& app = r.start();
    ASSERT_TRUE(app.models_ready);
    r.window.boxes.clear();
    // Grown first, so that only the log and nothing of winsim's reaches the limit.
    pi::log::info(std::string(64 * 1024, '.'));
    auto size = fs::file_size(app.log_file_path);
    {
        pi::test::FileSizeLimit limit(size + 100);
        r.install(NAME);
    }
    ASSERT_EQ(r.window.boxes.size(), 1u);
    EXPECT_EQ(r.window.boxes[0].kind, BoxKind::info);
    EXPECT_EQ(r.window.boxes[0].text, "Printer '" + NAME + "' installed successfully.\n\n");
    EXPECT_EQ(r.window.status(), "Completed. Log: " + r.log_path());
    EXPECT_LE(fs::file_size(app.log_file_path), size + 100);
    EXPECT_TRUE(r.sim.state().find_printer(NAME));
    expect_inputs_enabled(r.window, true, "log full");
}

} // namespace
