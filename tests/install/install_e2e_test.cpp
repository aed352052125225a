// Which steps an installation takes and what the printing system holds at its end, for every way
// an installation succeeds: whole installations through the real runner against winsim. (Every
// way one fails is a row of the fault table, tests/e2e/.) Under Wine the registry import goes to
// Wine's own reg.exe.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "exec/runner.h"
#include "install/commands.h"
#include "install/e2e_support.h"
#include "install/sequence.h"
#include "install/steps.h"
#include "test_support/rows.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using pi::test::InstallWorld;
using pi::test::MODEL;
using pi::winsim::Fault;
using pi::winsim::State;

using namespace pi::test::steps;

struct Row {
    const char* what;
    // POSIX hands a parent only the low eight bits of an exit code, so 259 and 3010 reach the
    // runner whole only in the Windows build.
    bool windows_only;
    std::function<void(InstallWorld&)> arrange;
    std::vector<std::string> statuses;
    std::function<void(const InstallWorld&, const State&)> left;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

void add_fault(InstallWorld& w, Fault f) { w.sim.add_fault(f); }

Fault fault(const char* tool, const char* operation) {
    Fault f;
    f.tool = tool;
    f.operation = operation;
    return f;
}

const pi::winsim::Printer* printer(const State& s, const std::string& name) {
    for (const auto& p : s.printers)
        if (p.name == name) return &p;
    return nullptr;
}

void expect_installed(const InstallWorld& w, const State& s) {
    const auto* p = printer(s, "Front Desk");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->driver, MODEL);
    EXPECT_EQ(p->port, "10.0.0.5");
    EXPECT_TRUE(p->raw_only);
    EXPECT_EQ(w.sim.calls("set-attributes").size(), 2u);
    EXPECT_EQ(w.sim.calls("driver-exists").size(), 3u);
    EXPECT_EQ(w.sim.calls("add-driver").size(), 1u);
    EXPECT_EQ(s.spooler_status, pi::winsim::SpoolerStatus::running);
}

std::vector<Row> rows() {
    return {
        {"fresh system", false, [](InstallWorld&) {}, ALL,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             ASSERT_EQ(s.ports.size(), 1u);
             EXPECT_EQ(s.ports[0].host, "10.0.0.5");
             EXPECT_EQ(s.ports[0].queue, "lp1");
             EXPECT_TRUE(s.ports[0].byte_counting);
             EXPECT_EQ(s.spooler_restarts, 1);
             EXPECT_TRUE(w.sim.calls("install-driver").empty());
         }},
        {"port reused", false,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.ports.push_back({"10.0.0.5", "10.0.0.5", "other-queue", 515, false, "LPR Port"});
             w.sim.set_state(s);
         },
         without({CREATE_PORT}),
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             ASSERT_EQ(s.ports.size(), 1u);
             EXPECT_EQ(s.ports[0].queue, "other-queue");
             EXPECT_TRUE(w.sim.calls("add-printer-port").empty());
             EXPECT_NE(w.log_text().find("INFO: Port '10.0.0.5' already exists; reusing it."),
                       std::string::npos);
         }},
        {"driver already registered", false,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.drivers.push_back({MODEL, "C:\\old\\cx.inf", "Windows x64", 3});
             w.sim.set_state(s);
         },
         without({REGISTER}),
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_TRUE(w.sim.calls("add-printer-driver").empty());
         }},
        {"registration leaves the driver absent: PrintUI fallback", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "add-printer-driver");
             f.skip = true;
             add_fault(w, f);
         },
         [] {
             auto s = ALL;
             s.insert(s.begin() + 6, FALLBACK);
             return s;
         }(),
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             auto calls = w.sim.calls("install-driver");
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].values, (std::vector<std::string>{MODEL, "x64", "Type 3 - User Mode",
                                                                  pi::os::utf8(w.inf_file())}));
         }},
        {"pnputil exit 3010", true,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.driver_store.push_back({pi::os::utf8(w.inf_file()), "oem7.inf", {MODEL}});
             w.sim.set_state(s);
             auto f = fault("pnputil", "add-driver");
             f.exit_code = 3010;
             f.stdout_text = "A reboot is needed.\n";
             add_fault(w, f);
         },
         ALL, [](const InstallWorld& w, const State& s) { expect_installed(w, s); }},
        {"INF already in the driver store", true,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.driver_store.push_back({pi::os::utf8(w.inf_file()), "oem7.inf", {MODEL}});
             w.sim.set_state(s);
         },
         ALL,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_EQ(s.driver_store.size(), 1u);
         }},
        {"spooler stopped by the time of the restart: started, not restarted", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "restart-spooler");
             f.stop_spooler = true;
             add_fault(w, f);
         },
         ALL,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_EQ(s.spooler_starts, 1);
             EXPECT_EQ(s.spooler_restarts, 0);
         }},
        {"templates missing", false, [](InstallWorld& w) { fs::remove(w.temp_dir() / "mx_pp2.txt"); },
         without({VERIFY_STATE}),
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_FALSE(fs::exists(w.temp_dir() / "HKLM.reg"));
             EXPECT_TRUE(w.sim.calls("import").empty());
             auto log = w.log_text();
             auto skip = log.find("INFO: Registry templates not found; skipping registry import.");
             auto note = log.find(
                 "INFO: Registry templates were not imported; only runtime printer attributes were applied.");
             EXPECT_NE(skip, std::string::npos);
             EXPECT_NE(note, std::string::npos);
             EXPECT_LT(skip, note);
         }},
    };
}

class EveryWayAnInstallationSucceeds : public testing::TestWithParam<Row> {};

TEST_P(EveryWayAnInstallationSucceeds, TakesItsStepsAndLeavesThePrinter) {
    const Row& row = GetParam();
    if (row.windows_only && !pi::os::is_windows()) GTEST_SKIP() << "the exit code needs the Windows build";
    InstallWorld w;
    row.arrange(w);
    auto job = w.job("Front Desk");
    std::vector<std::string> statuses;
    auto outcome = pi::install::run_installation(job, w.temp_dir(), w.log_path(),
                                                 [&](const std::string& s) {
                                                     pi::log::info(s);
                                                     statuses.push_back(s);
                                                 },
                                                 pi::install::real_tools(), {});
    EXPECT_EQ(statuses, row.statuses);
    EXPECT_TRUE(outcome.success) << outcome.message;
    EXPECT_EQ(outcome.message, "Printer 'Front Desk' installed successfully.\n\n");
    EXPECT_EQ(outcome.summary, pi::install::completed_summary(job, w.log_path()));
    row.left(w, w.sim.state());
}

INSTANTIATE_TEST_SUITE_P(InstallEndToEnd, EveryWayAnInstallationSucceeds, testing::ValuesIn(rows()),
                         pi::test::RowName());

} // namespace

namespace {

// A value as the registry holds it after the import: winsim's registry natively, Wine's own
// (through its reg.exe) under Wine.
std::optional<std::string> registry_value(const InstallWorld& w, const std::string& key,
                                          const std::string& name) {
    if (!pi::os::is_windows()) {
        for (const auto& v : w.sim.state().registry)
            if (pi::winsim::same_name(v.key, key) && pi::winsim::same_name(v.name, name)) return v.data;
        return std::nullopt;
    }
    pi::exec::RunOptions options;
    options.check = false;
    auto r = pi::exec::run_process({"reg.exe", "query", key, "/v", name}, options);
    if (r.exit_code != 0) return std::nullopt;
    std::istringstream lines(r.stdout_text);
    std::string line;
    while (std::getline(lines, line)) {
        auto t = pi::text::trim(line);
        if (!t.starts_with(name + " ")) continue;
        auto type_at = t.find("REG_");
        auto data_at = t.find_first_of(" \t", type_at);
        if (type_at == std::string::npos || data_at == std::string::npos) return "";
        return pi::text::trim(std::string_view(t).substr(data_at));
    }
    return std::nullopt;
}

TEST(InstallEndToEnd, RegistryHoldsTheValuesOfBothFiles) {
    pi::test::delete_test_keys();
    {
        InstallWorld w;
        auto outcome = pi::install::run_installation(w.job("Front Desk"), w.temp_dir(), w.log_path(),
                                                     [](const std::string&) {});
        ASSERT_TRUE(outcome.success) << outcome.message;
        EXPECT_EQ(registry_value(w, pi::test::hklm_test_key("Front Desk"), "Printer"), "Front Desk");
        EXPECT_EQ(registry_value(w, pi::test::hklm_test_key("Front Desk"), "Copies"), "0x2");
        EXPECT_EQ(registry_value(w, pi::test::hkcu_test_key("Front Desk"), "Paper"), "A4");
        EXPECT_EQ(registry_value(w, pi::test::hkcu_test_key("New_Printer"), "Paper"), std::nullopt);
        EXPECT_NE(
            w.log_text().find("INFO: Imported registry files: " + pi::os::utf8(w.temp_dir() / "HKLM.reg") +
                              ", " + pi::os::utf8(w.temp_dir() / "HKCU.reg")),
            std::string::npos);
    }
}

TEST(InstallEndToEnd, PrinterNameArrivesExactlyAsTyped) {
    // The five single quotation marks, a dollar sign, backticks, a blank and letters beyond ASCII,
    // one of them (Zhe) outside the log's code page.
    const std::string name =
        "Bob's \xE2\x80\x98Q\xE2\x80\x99 \xE2\x80\x9AR\xE2\x80\x9B $env_USER $(whoami) `t `$x "
        "Caf\xC3\xA9 \xD0\x96";
    ASSERT_EQ(pi::install::validate_inputs(name, "10.0.0.5", "lp1", "LPR"), std::nullopt);
    pi::test::delete_test_keys();
    {
        InstallWorld w;
        auto outcome =
            pi::install::run_installation(w.job(name), w.temp_dir(), w.log_path(), [](const std::string&) {});
        ASSERT_TRUE(outcome.success) << outcome.message;
        State s = w.sim.state();
        ASSERT_EQ(s.printers.size(), 1u);
        EXPECT_EQ(s.printers[0].name, name);
        EXPECT_TRUE(s.printers[0].raw_only);
        for (const char* op : {"add-printer", "set-attributes"})
            for (const auto& c : w.sim.calls(op))
                EXPECT_EQ(c.values.at(0), name) << op;
        // The queries send it as a pattern that matches it alone: each backtick escaped.
        std::string pattern;
        for (char c : name)
            pattern += c == '`' ? "``" : std::string(1, c);
        ASSERT_EQ(w.sim.calls("printer-exists").size(), 3u);
        for (const auto& c : w.sim.calls("printer-exists"))
            EXPECT_EQ(c.values.at(0), pattern);
        if (!pi::os::is_windows()) {
            EXPECT_EQ(registry_value(w, pi::test::hklm_test_key(name), "Printer"), name);
        }

        // The runner's line for the attribute call carries the name; the log writes the Zhe as an
        // escape and the rest in code page 1252.
        const std::string logged = "Bob's \x91Q\x92 \x82R\\u201b $env_USER $(whoami) `t `$x Caf\xE9 \\u0416";
        EXPECT_NE(w.log_text().find("DEBUG: Running process: rundll32.exe printui.dll,PrintUIEntry /Xs /n " +
                                    logged + " attributes +RawOnly"),
                  std::string::npos)
            << w.log_text();
    }
}

TEST(InstallEndToEnd, ANameOf220CharactersBeyondTheBmp) {
    // 220 characters, 215 of them outside the BMP: 435 UTF-16 code units on their way to Windows.
    std::string name = "Room ";
    for (int i = 0; i < 215; ++i)
        name += "\xF0\x9F\x96\xA8";
    ASSERT_EQ(pi::install::validate_inputs(name, "10.0.0.5", "lp1", "LPR"), std::nullopt);
    pi::test::delete_test_keys();
    {
        InstallWorld w;
        auto outcome =
            pi::install::run_installation(w.job(name), w.temp_dir(), w.log_path(), [](const std::string&) {});
        ASSERT_TRUE(outcome.success) << outcome.message;
        State s = w.sim.state();
        ASSERT_EQ(s.printers.size(), 1u);
        EXPECT_EQ(s.printers[0].name, name);
        EXPECT_TRUE(s.printers[0].raw_only);
    }
}

} // namespace

namespace {

// The presence queries take names as wildcard patterns on Windows; each name must find itself and
// nothing else, and names compare without regard to case.
struct NameRow {
    const char* what;
    std::string printer, model;
    std::vector<std::string> installed; // printers there before
    bool already_exists = false;        // refused as a printer that is there; a success otherwise
};

void PrintTo(const NameRow& row, std::ostream* os) { *os << row.what; }

const NameRow NAME_ROWS[] = {
    {"brackets on a fresh system", "Office [2]", MODEL, {}},
    {"brackets beside the printer they match as a pattern", "Office [2]", MODEL, {"Office 2"}},
    {"brackets, the printer itself installed", "Office [2]", MODEL, {"Office [2]"}, true},
    {"backticks", "Lab `[b`]", MODEL, {"Lab [b]", "Lab b"}},
    {"a name differing only in case", "Front Desk", MODEL, {"FRONT DESK"}, true},
    {"wildcard characters in the driver name", "Front Desk", "Cirrel M40 [PCL6] *?", {}},
};

class NamesFindOnlyThemselvesWithoutRegardToCase : public testing::TestWithParam<NameRow> {};

TEST_P(NamesFindOnlyThemselvesWithoutRegardToCase, Installs) {
    const NameRow& row = GetParam();
    pi::install::Timeouts limits;
    limits.printer_reappear = 2; // a printer the wait cannot find fails in seconds
    InstallWorld w(row.model);
    auto s = w.sim.state();
    for (const auto& name : row.installed)
        s.printers.push_back({name, "Other", "LPT1:", false, 0});
    w.sim.set_state(s);

    auto outcome = pi::install::run_installation(
        w.job(row.printer), w.temp_dir(), w.log_path(), [](const std::string&) {}, pi::install::real_tools(),
        limits);
    State after = w.sim.state();
    if (row.already_exists) {
        EXPECT_EQ(outcome.message, "Installation failed:\nA printer named '" + row.printer +
                                       "' already exists. Choose a different name or remove the existing "
                                       "printer first.\n\nLog: " +
                                       w.log_path());
        EXPECT_EQ(w.sim.calls().size(), 1u);
        EXPECT_EQ(after.printers.size(), row.installed.size());
        return;
    }
    ASSERT_TRUE(outcome.success) << outcome.message;
    ASSERT_EQ(after.printers.size(), row.installed.size() + 1);
    EXPECT_EQ(after.printers.back().name, row.printer);
    EXPECT_EQ(after.printers.back().driver, row.model);
    EXPECT_TRUE(after.printers.back().raw_only);
    EXPECT_EQ(w.sim.calls("install-driver").size(), 0u) << "the driver query found the driver it registered";
}

INSTANTIATE_TEST_SUITE_P(InstallEndToEnd, NamesFindOnlyThemselvesWithoutRegardToCase,
                         testing::ValuesIn(NAME_ROWS), pi::test::RowName());

} // namespace
