// Whole installations through the real runner against winsim, one row per way an installation
// ends. Under Wine the registry import goes to Wine's own reg.exe.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "exec/runner.h"
#include "install/commands.h"
#include "install/e2e_support.h"
#include "install/limited_tools.h"
#include "install/sequence.h"
#include "os/text.h"

namespace {

namespace fs = std::filesystem;
using pi::test::InstallWorld;
using pi::test::MODEL;
using pi::winsim::Fault;
using pi::winsim::SpoolerStatus;
using pi::winsim::State;

const std::string CHECK = "Checking whether printer already exists...", PORT = "Checking port...",
                  CREATE_PORT = "Creating LPR port...", STAGE = "Staging printer driver...",
                  VERIFY_DRIVER = "Verifying printer driver...", REGISTER = "Registering printer driver...",
                  FALLBACK = "Falling back to PrintUI driver registration...", CREATE = "Creating printer...",
                  APPLY = "Applying printer preferences and defaults...", REFRESH = "Refreshing spooler...",
                  REAPPLY = "Reapplying printer attributes...", VERIFY_STATE = "Verifying printer state...",
                  FINAL = "Final verification...";

const std::vector<std::string> ALL_STEPS = {CHECK,  PORT,  CREATE_PORT, STAGE,   VERIFY_DRIVER, REGISTER,
                                            CREATE, APPLY, REFRESH,     REAPPLY, VERIFY_STATE,  FINAL};

// The statuses of a full installation without the ones named.
std::vector<std::string> steps_without(std::initializer_list<std::string> left_out) {
    std::vector<std::string> out;
    for (const auto& s : ALL_STEPS)
        if (std::find(left_out.begin(), left_out.end(), s) == left_out.end()) out.push_back(s);
    return out;
}

// The statuses of a full installation up to and including `last`.
std::vector<std::string> steps_until(const std::string& last,
                                     std::initializer_list<std::string> left_out = {}) {
    std::vector<std::string> out;
    for (const auto& s : steps_without(left_out)) {
        out.push_back(s);
        if (s == last) break;
    }
    return out;
}

std::string ps_command(const std::string& script) {
    return "powershell.exe -NoProfile -ExecutionPolicy Bypass -EncodedCommand " +
           pi::exec::encode_powershell(script);
}

std::string ps_list(const std::string& script) {
    return "['powershell.exe', '-NoProfile', '-ExecutionPolicy', 'Bypass', '-EncodedCommand', '" +
           pi::exec::encode_powershell(script) + "']";
}

const std::string ADD_PRINTER_SCRIPT =
    "Add-Printer -Name 'Front Desk' -DriverName '" + MODEL + "' -PortName '10.0.0.5' -ErrorAction Stop";

struct Row {
    const char* what;
    // POSIX hands a parent only the low eight bits of an exit code, so 259 and 3010 reach the
    // runner whole only in the Windows build.
    bool windows_only;
    std::function<void(InstallWorld&)> arrange;
    pi::install::Timeouts limits;
    // The failure's text ({exc}); none for a success. A text ending in "\n..." is a prefix: the rest
    // is the tool's own wording, if it says anything (Wine's reg.exe does not when its output is piped).
    std::function<std::string(const InstallWorld&)> exc;
    std::vector<std::string> statuses;
    std::function<void(const InstallWorld&, const State&)> left;
    std::function<pi::install::Tools(pi::install::Tools)> tools = {}; // the real ones, adapted
};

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
    EXPECT_EQ(s.spooler_status, SpoolerStatus::running);
}

void expect_nothing_after_port(const InstallWorld& w, const State& s) {
    EXPECT_EQ(s.ports.size(), 1u);
    EXPECT_TRUE(s.printers.empty());
    EXPECT_TRUE(w.sim.calls("add-printer").empty());
}

std::vector<Row> rows() {
    using std::chrono::seconds;
    pi::install::Timeouts defaults;
    pi::install::Timeouts short_commands;
    short_commands.command = 3;
    pi::install::Timeouts short_wait;
    short_wait.printer_reappear = 2;
    return {
        {"fresh system", false, [](InstallWorld&) {}, defaults, nullptr, ALL_STEPS,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             ASSERT_EQ(s.ports.size(), 1u);
             EXPECT_EQ(s.ports[0].host, "10.0.0.5");
             EXPECT_EQ(s.ports[0].queue, "lp1");
             EXPECT_TRUE(s.ports[0].byte_counting);
             EXPECT_EQ(s.spooler_restarts, 1);
             EXPECT_TRUE(w.sim.calls("install-driver").empty());
         }},
        {"printer exists",
         false,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.printers.push_back({"Front Desk", "Other", "LPT1:", false, 0});
             w.sim.set_state(s);
         },
         defaults,
         [](const InstallWorld&) {
             return std::string(
                 "A printer named 'Front Desk' already exists. Choose a different name or remove the "
                 "existing printer first.");
         },
         {CHECK},
         [](const InstallWorld& w, const State& s) {
             EXPECT_EQ(w.sim.calls().size(), 1u);
             EXPECT_TRUE(s.ports.empty());
             EXPECT_TRUE(s.driver_store.empty());
             EXPECT_EQ(printer(s, "Front Desk")->driver, "Other");
         }},
        {"port reused", false,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.ports.push_back({"10.0.0.5", "10.0.0.5", "other-queue", 515, false, "LPR Port"});
             w.sim.set_state(s);
         },
         defaults, nullptr, steps_without({CREATE_PORT}),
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
         defaults, nullptr, steps_without({REGISTER}),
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
         defaults, nullptr,
         [] {
             auto s = ALL_STEPS;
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
        {"neither registration registers the driver",
         false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "add-printer-driver");
             f.skip = true;
             add_fault(w, f);
             f = fault("rundll32", "install-driver");
             f.skip = true;
             add_fault(w, f);
         },
         defaults,
         [](const InstallWorld&) { return "Driver '" + MODEL + "' could not be registered."; },
         {CHECK, PORT, CREATE_PORT, STAGE, VERIFY_DRIVER, REGISTER, FALLBACK},
         [](const InstallWorld& w, const State& s) {
             expect_nothing_after_port(w, s);
             EXPECT_TRUE(s.drivers.empty());
             EXPECT_EQ(s.driver_store.size(), 1u);
             EXPECT_EQ(w.sim.calls("driver-exists").size(), 3u);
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
         defaults, nullptr, ALL_STEPS, [](const InstallWorld& w, const State& s) { expect_installed(w, s); }},
        {"INF already in the driver store", true,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.driver_store.push_back({pi::os::utf8(w.inf_file()), "oem7.inf", {MODEL}});
             w.sim.set_state(s);
         },
         defaults, nullptr, ALL_STEPS,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_EQ(s.driver_store.size(), 1u);
         }},
        {"pnputil exit 5", false,
         [](InstallWorld& w) {
             auto f = fault("pnputil", "add-driver");
             f.exit_code = 5;
             f.stdout_text = "Microsoft PnP Utility\n\nAccess is denied.\n";
             add_fault(w, f);
         },
         defaults,
         [](const InstallWorld&) {
             return std::string("pnputil failed: Microsoft PnP Utility\n\nAccess is denied.\n");
         },
         steps_until(STAGE),
         [](const InstallWorld& w, const State& s) {
             expect_nothing_after_port(w, s);
             EXPECT_TRUE(s.driver_store.empty());
             EXPECT_EQ(w.log_text().find("pnputil.exe"), std::string::npos);
         }},
        {"Add-Printer fails", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "add-printer");
             f.exit_code = 5;
             f.stderr_text = "Add-Printer : Access is denied.\n";
             add_fault(w, f);
         },
         defaults,
         [](const InstallWorld&) {
             return "Command failed with exit code 5: " + ps_command(ADD_PRINTER_SCRIPT) +
                    "\nAdd-Printer : Access is denied.";
         },
         steps_until(CREATE),
         [](const InstallWorld& w, const State& s) {
             EXPECT_EQ(s.drivers.size(), 1u);
             EXPECT_TRUE(s.printers.empty());
             EXPECT_EQ(w.sim.calls("add-printer").size(), 1u);
         }},
        {"Add-Printer overruns its limit", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "add-printer");
             f.sleep_seconds = 30;
             add_fault(w, f);
         },
         short_commands,
         [](const InstallWorld&) {
             return "Command '" + ps_list(ADD_PRINTER_SCRIPT) + "' timed out after 3 seconds";
         },
         steps_until(CREATE),
         [](const InstallWorld& w, const State& s) {
             EXPECT_EQ(s.drivers.size(), 1u);
             EXPECT_TRUE(s.printers.empty());
             EXPECT_EQ(w.log_text().find("Add-Printer : "), std::string::npos);
         },
         [](pi::install::Tools t) {
             return pi::test::limit_only(t, [](const pi::test::CallArgs& args) {
                 return args == pi::test::powershell_args(ADD_PRINTER_SCRIPT);
             });
         }},
        {"spooler does not return", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "restart-spooler");
             f.spooler_polls = -1;
             add_fault(w, f);
         },
         defaults,
         [](const InstallWorld&) {
             return "Command failed with exit code 1: " + ps_command(pi::install::RESTART_SPOOLER_SCRIPT) +
                    "\nPrint Spooler did not return to Running state in time.\n...";
         },
         steps_until(REFRESH),
         [](const InstallWorld&, const State& s) {
             ASSERT_TRUE(printer(s, "Front Desk"));
             EXPECT_TRUE(printer(s, "Front Desk")->raw_only);
             EXPECT_EQ(s.spooler_status, SpoolerStatus::stopped);
         }},
        {"spooler stopped by the time of the restart: started, not restarted", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "restart-spooler");
             f.stop_spooler = true;
             add_fault(w, f);
         },
         defaults, nullptr, ALL_STEPS,
         [](const InstallWorld& w, const State& s) {
             expect_installed(w, s);
             EXPECT_EQ(s.spooler_starts, 1);
             EXPECT_EQ(s.spooler_restarts, 0);
         }},
        {"spooler stopped from the start", false,
         [](InstallWorld& w) {
             auto s = w.sim.state();
             s.spooler_status = SpoolerStatus::stopped;
             w.sim.set_state(s);
         },
         defaults,
         [](const InstallWorld&) {
             return "Command failed with exit code 1: " +
                    ps_command(
                        "Add-PrinterPort -Name '10.0.0.5' -LprHostAddress '10.0.0.5' -LprQueueName 'lp1' "
                        "-LprByteCounting -ErrorAction Stop") +
                    "\nAdd-PrinterPort : The spooler service is not reachable. Ensure the spooler service is "
                    "running.\n...";
         },
         steps_until(CREATE_PORT),
         [](const InstallWorld& w, const State& s) {
             EXPECT_TRUE(s.ports.empty());
             EXPECT_TRUE(s.driver_store.empty());
             EXPECT_EQ(w.sim.calls().size(), 3u);
             EXPECT_EQ(s.spooler_status, SpoolerStatus::stopped);
         }},
        {"printer does not reappear", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "restart-spooler");
             f.hide = 1000;
             add_fault(w, f);
         },
         short_wait,
         [](const InstallWorld&) {
             return std::string(
                 "Printer 'Front Desk' did not reappear after the spooler refresh. See log for details.");
         },
         steps_until(REFRESH),
         [](const InstallWorld& w, const State& s) {
             ASSERT_TRUE(printer(s, "Front Desk"));
             EXPECT_EQ(s.ports.size(), 1u);
             EXPECT_EQ(s.drivers.size(), 1u);
             // The query before the port, then polls at 0 and 1 s of the two seconds.
             EXPECT_EQ(w.sim.calls("printer-exists").size(), 3u);
             EXPECT_EQ(w.sim.calls("set-attributes").size(), 1u);
         },
         pi::test::on_virtual_clock},
        {"printer gone at the final check", false,
         [](InstallWorld& w) {
             auto f = fault("powershell", "printer-exists");
             f.nth = 3;
             f.exit_code = 1;
             add_fault(w, f);
         },
         defaults,
         [](const InstallWorld&) { return std::string("Printer 'Front Desk' was not found after install."); },
         ALL_STEPS, [](const InstallWorld& w, const State& s) { expect_installed(w, s); }},
        {"templates missing", false, [](InstallWorld& w) { fs::remove(w.temp_dir() / "mx_pp2.txt"); },
         defaults, nullptr, steps_without({VERIFY_STATE}),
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
        {"reg.exe fails", false,
         [](InstallWorld& w) {
             pi::test::write_file(w.temp_dir() / "mx_pp1.txt", "[HKEY_LOCAL_MACHINE\\x]\r\n");
         },
         defaults,
         [](const InstallWorld& w) {
             return "Registry import failed: Command failed with exit code 1: reg.exe import " +
                    pi::os::utf8(w.temp_dir() / "HKLM.reg") + "\n...";
         },
         steps_until(APPLY),
         [](const InstallWorld& w, const State& s) {
             ASSERT_TRUE(printer(s, "Front Desk"));
             EXPECT_TRUE(printer(s, "Front Desk")->raw_only);
             EXPECT_TRUE(fs::exists(w.temp_dir() / "HKCU.reg"));
             EXPECT_EQ(s.spooler_restarts, 0);
             if (!pi::os::is_windows()) {
                 EXPECT_EQ(w.sim.calls("import").size(), 1u);
             }
             auto log = w.log_text();
             EXPECT_EQ(log.find("Running process: reg.exe import " + pi::os::utf8(w.temp_dir() / "HKCU.reg")),
                       std::string::npos);
         }},
    };
}

TEST(InstallEndToEnd, EveryWayAnInstallationEnds) {
    const auto all = rows();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = all[i];
        if (row.windows_only && !pi::os::is_windows()) continue;
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + row.what);
        InstallWorld w;
        row.arrange(w);
        auto job = w.job("Front Desk");
        std::vector<std::string> statuses;
        auto outcome = pi::install::run_installation(
            job, w.temp_dir(), w.log_path(),
            [&](const std::string& s) {
                pi::log::info(s);
                statuses.push_back(s);
            },
            row.tools ? row.tools(pi::install::real_tools()) : pi::install::real_tools(), row.limits);

        EXPECT_EQ(statuses, row.statuses);
        if (!row.exc) {
            EXPECT_TRUE(outcome.success) << outcome.message;
            EXPECT_EQ(outcome.message, "Printer 'Front Desk' installed successfully.\n\n");
            EXPECT_EQ(outcome.summary, pi::install::completed_summary(job, w.log_path()));
        } else {
            EXPECT_FALSE(outcome.success);
            std::string exc = row.exc(w);
            const std::string prefix_mark = "\n...";
            bool prefix = exc.size() > prefix_mark.size() && exc.ends_with(prefix_mark);
            if (prefix) exc.resize(exc.size() - 3);
            // Recover the whole failure text from the message to compare the other forms exactly.
            const std::string head = "Installation failed:\n", tail = "\n\nLog: " + w.log_path();
            ASSERT_TRUE(outcome.message.starts_with(head + exc)) << outcome.message;
            ASSERT_TRUE(outcome.message.ends_with(tail)) << outcome.message;
            std::string actual =
                outcome.message.substr(head.size(), outcome.message.size() - head.size() - tail.size());
            if (!prefix) {
                EXPECT_EQ(actual, exc);
            }
            EXPECT_EQ(outcome.summary,
                      "Install failed\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\nQueue: lp1\n"
                      "Model: " +
                          MODEL + "\nError: " + actual + "\nLog: " + w.log_path());
            EXPECT_NE(w.log_text().find("ERROR: Installation failed: " + pi::log::to_log_encoding(actual)),
                      std::string::npos);
        }
        row.left(w, w.sim.state());
    }
}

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
TEST(InstallEndToEnd, NamesFindOnlyThemselvesWithoutRegardToCase) {
    auto already = [](const std::string& name) {
        return "A printer named '" + name +
               "' already exists. Choose a different name or remove the existing printer first.";
    };
    struct Case {
        const char* what;
        std::string printer, model;
        std::vector<std::string> installed; // printers there before
        std::optional<std::string> exc;     // the failure; none for a success
    };
    const Case cases[] = {
        {"brackets on a fresh system", "Office [2]", MODEL, {}, std::nullopt},
        {"brackets beside the printer they match as a pattern",
         "Office [2]",
         MODEL,
         {"Office 2"},
         std::nullopt},
        {"brackets, the printer itself installed",
         "Office [2]",
         MODEL,
         {"Office [2]"},
         already("Office [2]")},
        {"backticks", "Lab `[b`]", MODEL, {"Lab [b]", "Lab b"}, std::nullopt},
        {"a name differing only in case", "Front Desk", MODEL, {"FRONT DESK"}, already("Front Desk")},
        {"wildcard characters in the driver name", "Front Desk", "Cirrel M40 [PCL6] *?", {}, std::nullopt},
    };
    pi::install::Timeouts limits;
    limits.printer_reappear = 2; // a printer the wait cannot find fails in seconds
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallWorld w(c.model);
        auto s = w.sim.state();
        for (const auto& name : c.installed)
            s.printers.push_back({name, "Other", "LPT1:", false, 0});
        w.sim.set_state(s);

        auto outcome = pi::install::run_installation(
            w.job(c.printer), w.temp_dir(), w.log_path(), [](const std::string&) {},
            pi::install::real_tools(), limits);
        State after = w.sim.state();
        if (c.exc) {
            EXPECT_EQ(outcome.message, "Installation failed:\n" + *c.exc + "\n\nLog: " + w.log_path());
            EXPECT_EQ(w.sim.calls().size(), 1u);
            EXPECT_EQ(after.printers.size(), c.installed.size());
            continue;
        }
        if (!outcome.success) {
            ADD_FAILURE() << outcome.message;
            continue;
        }
        ASSERT_EQ(after.printers.size(), c.installed.size() + 1);
        EXPECT_EQ(after.printers.back().name, c.printer);
        EXPECT_EQ(after.printers.back().driver, c.model);
        EXPECT_TRUE(after.printers.back().raw_only);
        EXPECT_EQ(w.sim.calls("install-driver").size(), 0u)
            << "the driver query found the driver it registered";
    }
}

} // namespace
