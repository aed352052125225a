// winsim itself: the script reader that decides what the simulated platform does, its file
// readers, and the printing system as the installer drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/errors.h"
#include "exec/child_environment.h"
#include "exec/process.h"
#include "exec/runner.h"
#include "exec/support.h"
#include "os/os.h"
#include "sim/faults.h"
#include "sim/inf.h"
#include "sim/regfile.h"
#include "sim/script.h"
#include "sim/testing.h"
#include "sim/wildcard.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/user_variables.h"
#include "text/text.h"

namespace {

using namespace pi::winsim;
using pi::exec::ps_single_quote;
using pi::exec::run_powershell;
using pi::exec::RunOptions;

// Each script must give its kind and its variable parts in the order they stand in the text. An
// unquoted port number comes back as text too ("9100"), and a script with nothing variable gives
// an empty list.
TEST(WinsimScript, ReadsTheInstallersFormsAndTheirLiterals) {
    struct Case {
        std::string script;
        ScriptKind kind;
        std::vector<std::string> values;
    } cases[] = {
        {"if (Get-Printer -Name 'Office' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         ScriptKind::printer_exists,
         {"Office"}},
        {"if (Get-PrinterPort -Name '10.0.0.5' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         ScriptKind::port_exists,
         {"10.0.0.5"}},
        {"if (Get-PrinterDriver -Name 'M 1' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         ScriptKind::driver_exists,
         {"M 1"}},
        {"Add-PrinterPort -Name 'h' -LprHostAddress 'h' -LprQueueName 'lp1' -LprByteCounting -ErrorAction "
         "Stop",
         ScriptKind::add_lpr_port,
         {"h", "h", "lp1"}},
        {"Add-PrinterPort -Name 'h' -PrinterHostAddress 'h' -PortNumber 9100 -ErrorAction Stop",
         ScriptKind::add_raw_port,
         {"h", "h", "9100"}},
        {"Add-PrinterDriver -Name 'M' -ErrorAction Stop", ScriptKind::add_printer_driver, {"M"}},
        {"Add-Printer -Name 'P' -DriverName 'D' -PortName 'Q' -ErrorAction Stop",
         ScriptKind::add_printer,
         {"P", "D", "Q"}},
        {spooler_restart_script(), ScriptKind::restart_spooler, {}},
        {"Get-Service -Name Spooler | Format-List *", ScriptKind::snapshot_spooler, {}},
        {"Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published",
         ScriptKind::snapshot_printers,
         {}},
        {"Get-PrinterDriver | Sort-Object Name | Format-List Name,PrinterEnvironment,MajorVersion",
         ScriptKind::snapshot_drivers,
         {}},
        {"Get-PrinterPort | Sort-Object Name | Format-List "
         "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor",
         ScriptKind::snapshot_ports,
         {}},
        // Each doubled quotation mark is the second one of the pair; dollar and backtick are literal.
        {"Add-PrinterDriver -Name 'a''b\xE2\x80\x99\xE2\x80\x99"
         "c'\xE2\x80\x98"
         "d $x `n' -ErrorAction Stop",
         ScriptKind::add_printer_driver,
         {"a'b\xE2\x80\x99"
          "c\xE2\x80\x98"
          "d $x `n"}},
        // Any of the five closes the literal.
        {"Add-PrinterDriver -Name 'abc\xE2\x80\x9B -ErrorAction Stop",
         ScriptKind::add_printer_driver,
         {"abc"}},
        {"Add-PrinterDriver -Name '' -ErrorAction Stop", ScriptKind::add_printer_driver, {""}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto s = read_script(cases[i].script);
        // ASSERT rather than EXPECT: the next lines dereference the result, which holds nothing
        // when the script was refused.
        ASSERT_TRUE(s) << "case " << i;
        EXPECT_EQ(s->kind, cases[i].kind) << "case " << i;
        EXPECT_EQ(s->values, cases[i].values) << "case " << i;
    }
}

// The reader matches whole scripts exactly. A different letter case, a second space, a trailing
// newline, a quoted port number or a further command after a semicolon each make it refuse, so a
// change in the installer's wording shows up as a refusal and not as a near match.
TEST(WinsimScript, RefusesEverythingElse) {
    // Used below with one character cut from either end. The script begins with a newline and ends
    // with a space, so the comparison must not trim white space.
    std::string spooler = spooler_restart_script();
    const std::string cases[] = {
        "",
        "Add-PrinterDriver -Name 'M' -ErrorAction Stop\n",
        "Add-PrinterDriver -Name 'M'",
        "add-printerdriver -Name 'M' -ErrorAction Stop",
        "Add-PrinterDriver  -Name 'M' -ErrorAction Stop",
        "Add-PrinterDriver -Name 'M -ErrorAction Stop",        // never closed
        "Add-PrinterDriver -Name 'O'Brien' -ErrorAction Stop", // closed early, then junk
        "Add-PrinterDriver -Name \"M\" -ErrorAction Stop",
        "Add-PrinterPort -Name 'h' -PrinterHostAddress 'h' -PortNumber '9100' -ErrorAction Stop",
        "Add-PrinterPort -Name 'h' -PrinterHostAddress 'h' -PortNumber -ErrorAction Stop",
        "Add-Printer -Name 'P' -DriverName 'D' -PortName 'Q' -ErrorAction Stop; Remove-Printer -Name 'X'",
        spooler.substr(0, spooler.size() - 1),
        spooler.substr(1),
        "Get-Printer | Format-List Name,DriverName,PortName,Shared,Published",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(read_script(cases[i])) << "case " << i;
}

// Checks the script's fixed points: its first line, its last two, two lines from the middle and
// the number of lines. The indentation counts, because the reader accepts this text only character
// for character.
TEST(WinsimScript, SpoolerScriptHasTheInstallersShape) {
    std::string s = spooler_restart_script();
    // 41 is the length of the expected text: a newline, 8 spaces, 31 characters of code and a
    // newline.
    EXPECT_EQ(s.substr(0, 41), "\n        $ErrorActionPreference = 'Stop'\n");
    EXPECT_NE(s.find("\n            Restart-Service -Name Spooler -Force -ErrorAction Stop\n"),
              std::string::npos);
    EXPECT_NE(s.find("\n        } until ($svc.Status -eq 'Running' -or (Get-Date) -ge $deadline)\n"),
              std::string::npos);
    // 18 characters: 8 spaces, the brace, a newline and 8 spaces with no newline after them.
    EXPECT_EQ(s.substr(s.size() - 18), "        }\n        ");
    // The total catches a line added or dropped anywhere between the pieces checked above.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 17);
}

TEST(WinsimScript, DecodesEncodedCommands) {
    // Base64 over UTF-16LE: these 8 characters decode to the 6 bytes 61 00 62 00 63 00, which are
    // three code units.
    EXPECT_EQ(decode_encoded_command("YQBiAGMA"), "abc");
    // A round trip through the installer's own encoder, with a character beyond ASCII and one that
    // takes a surrogate pair in UTF-16.
    EXPECT_EQ(decode_encoded_command(pi::exec::encode_powershell("\xE2\x80\x99\xF0\x9F\x98\x80")),
              "\xE2\x80\x99\xF0\x9F\x98\x80");
    EXPECT_FALSE(decode_encoded_command("YQBiAGM"));   // not a multiple of four
    EXPECT_FALSE(decode_encoded_command("YQ=iAGMA"));  // pad inside
    EXPECT_FALSE(decode_encoded_command("YQBi AGMA")); // not the alphabet
    EXPECT_FALSE(decode_encoded_command("YQBiAA"));    // unpadded
    EXPECT_FALSE(decode_encoded_command("YQBi"));      // "a" and half a code unit
}

TEST(WinsimFiles, InfModelsAndRegistryFiles) {
    // Names are trimmed and a repeated one is listed once. The %token% name, the commented line
    // and the line with a second quoted string before its equals sign add nothing, and neither
    // does "ab".
    EXPECT_EQ(inf_models("[Models]\n  \"Cirrel 500\" = x\n\t\"ab\"=y\n\"%token%\" = z\n\"Cirrel 500\"=dup\n"
                         "; \"Comment\" = c\n\"  Spaced  \"\t=\n\"A\" \"B\" = no\n"),
              (std::vector<std::string>{"Cirrel 500", "Spaced"}));

    auto changes =
        parse_reg_file("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Velmor\\P1]\n"
                       "\"Name\"=\"a \\\"q\\\" b\\\\c\"\n@=\"default\"\n\"Flags\"=dword:0000001f\n"
                       "\"Blob\"=hex:01,ab,\\\n  ff\n\"Gone\"=-\n[-HKEY_CURRENT_USER\\Software\\Old]\n");
    // Seven changes from one file: the key line itself at index 0, its five values at 1 to 5 in
    // file order, and the deleted key at 6. The indexes below rely on that order.
    ASSERT_EQ(changes.size(), 7u);
    EXPECT_EQ(changes[1].name, "Name");
    EXPECT_EQ(changes[1].data, "a \"q\" b\\c");
    // `@` stands for a key's default value, which is held under an empty name.
    EXPECT_EQ(changes[2].name, "");
    // The eight digits 0000001f lose their leading zeros and gain a 0x prefix.
    EXPECT_EQ(changes[3].data, "0x1f");
    EXPECT_EQ(changes[4].type, "REG_BINARY");
    // The backslash at the end of the hex line continues it, so 01, ab and the ff on the next line
    // join into one value, in upper case and without commas.
    EXPECT_EQ(changes[4].data, "01ABFF");
    EXPECT_EQ(changes[5].kind, RegChange::delete_value);
    EXPECT_EQ(changes[6].kind, RegChange::delete_key);
    // Three refusals: no header line, a value before any key line, and a root key that does not
    // exist.
    EXPECT_THROW(parse_reg_file("[HKEY_CURRENT_USER\\X]\n"), RegFileError);
    EXPECT_THROW(parse_reg_file("REGEDIT4\n\"v\"=\"outside a key\"\n"), RegFileError);
    EXPECT_THROW(parse_reg_file("REGEDIT4\n[HKEY_NOWHERE\\X]\n"), RegFileError);
}

// Saves a state and loads it into a second object. The texts hold tabs, newlines, backslashes and
// carriage returns on purpose: a state file has one record per line with tabs between fields, so
// any of these written raw would break a record apart or change its value.
TEST(WinsimState, EveryFieldOfEveryRecordComesBackAsSaved) {
    pi::test::TempDir dir;
    State st;
    st.spooler_status = SpoolerStatus::start_pending;
    st.spooler_restarts = 2;
    st.spooler_starts = 3;
    st.pending_polls = -1;
    st.fast_clock = true;
    // The two printers differ in raw_only and hidden_queries, so a loader that gave each record
    // the same flags would be noticed.
    st.printers = {{"Front\tdesk", "Cirrel C1", "IP_h", true, 4}, {"Back", "D", "P", false, 0}};
    st.ports = {{"IP_h", "h", "lp\\1", 9100, true, "TCPMON.DLL"}};
    // The second entry has no models. A staged record has a variable number of fields, and the
    // empty list must come back empty, not as a list with one empty name.
    st.driver_store = {{"C:\\x.inf", "oem7.inf", {"A", "B\nC"}}, {"C:\\y.inf", "oem8.inf", {}}};
    st.drivers = {{"Cirrel C1", "C:\\x.inf", "Windows x64", 4}};
    // The last field of a record ending in CR: no line end may take it.
    st.registry = {{"HKEY_CURRENT_USER\\X", "", "REG_SZ", "a\r\nb\r"}};
    // A count of 0 is kept as an entry of its own; the whole collection is compared at the end.
    st.call_counts = {{"powershell add-printer", 0}, {"reg import", 12}};
    save_state(dir.path(), st);

    State back = load_state(dir.path());
    EXPECT_EQ(back.spooler_status, st.spooler_status);
    EXPECT_EQ(back.spooler_restarts, 2);
    EXPECT_EQ(back.spooler_starts, 3);
    EXPECT_EQ(back.pending_polls, -1);
    EXPECT_TRUE(back.fast_clock);
    // ASSERT on each size, because the lines after it index into the list.
    ASSERT_EQ(back.printers.size(), 2u);
    EXPECT_EQ(back.printers[0].name, "Front\tdesk");
    EXPECT_EQ(back.printers[0].port, "IP_h");
    EXPECT_TRUE(back.printers[0].raw_only);
    EXPECT_EQ(back.printers[0].hidden_queries, 4);
    EXPECT_FALSE(back.printers[1].raw_only);
    ASSERT_EQ(back.ports.size(), 1u);
    EXPECT_EQ(back.ports[0].queue, "lp\\1");
    EXPECT_EQ(back.ports[0].number, 9100);
    EXPECT_TRUE(back.ports[0].byte_counting);
    EXPECT_EQ(back.ports[0].monitor, "TCPMON.DLL");
    ASSERT_EQ(back.driver_store.size(), 2u);
    EXPECT_EQ(back.driver_store[0].published_name, "oem7.inf");
    EXPECT_EQ(back.driver_store[0].models, (std::vector<std::string>{"A", "B\nC"}));
    EXPECT_TRUE(back.driver_store[1].models.empty());
    ASSERT_EQ(back.drivers.size(), 1u);
    EXPECT_EQ(back.drivers[0].inf_path, "C:\\x.inf");
    EXPECT_EQ(back.drivers[0].major_version, 4);
    ASSERT_EQ(back.registry.size(), 1u);
    EXPECT_EQ(back.registry[0].data, "a\r\nb\r");
    EXPECT_EQ(back.call_counts, st.call_counts);
}

// A bad state file must stop the run with a message that leads to the spot. The field counts in
// the messages leave out the leading kind word: "driver", a name and a path make 2 fields, not 3.
TEST(WinsimState, AValueThatDoesNotReadIsAnErrorNamingItsLineAndField) {
    struct Case {
        std::string line, error;
    } cases[] = {
        {"port\tIP_h\th\tq\t51x\t1\tLPR Port", "line 2: port number: '51x' is not a whole number"},
        {"port\tIP_h\th\tq\t\t1\tLPR Port", "line 2: port number: '' is not a whole number"},
        {"printer\tP\tD\tIP_h\tyes\t0", "line 2: printer raw only: 'yes' is neither 1 nor 0"},
        {"count\treg import\t99999999999", "line 2: count calls: '99999999999' is not a whole number"},
        {"spooler\tPaused\t0\t0\t0", "line 2: spooler status: 'Paused' is not a service status"},
        {"clock\tslow", "line 2: clock speed: 'slow' is neither fast nor real"},
        {"driver\tD\tC:\\x.inf", "line 2: has 2 fields where driver has 4"},
        {"reg\tk\tn\tREG_SZ\td\textra", "line 2: has 5 fields where reg has 4"},
        {"staged\tC:\\x.inf", "line 2: has 1 fields where staged has 2 or more"},
        // A kind misspelt or from another build: read as nothing, the next save would drop the line.
        {"printers\tP\tD\tIP_h\t0\t0", "line 2: 'printers' is not a kind of record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        pi::test::TempDir dir;
        pi::test::write_file(dir.path() / "state.txt", "clock\tfast\n" + c.line + "\n");
        try {
            // A quiet return is the failure here, so the line after the call reports it. An
            // exception of a type not derived from std::runtime_error is not caught below and
            // fails the test too.
            load_state(dir.path());
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            // Searches for the text instead of comparing the whole message, which leaves room for
            // the folder's path ahead of the file name.
            EXPECT_NE(what.find("state.txt " + c.error), std::string::npos) << what;
        }
    }
}

TEST(WinsimFaults, EveryKeyComesBackAsWrittenAndABadOneIsRefused) {
    // exit_code is set to 0 on purpose: it is optional, and a given 0 has to stay distinct from no
    // exit code at all. The tab in stdout_text and the line end in stderr_text test the escaping,
    // since a tab also separates the keys.
    const Fault all{.tool = "powershell",
                    .operation = "add-printer",
                    .nth = 2,
                    .exit_code = 0,
                    .skip = true,
                    .stdout_text = "out\tput",
                    .stderr_text = "Access is denied.\r\n",
                    .sleep_seconds = 3,
                    .grandchild_seconds = 4,
                    .spooler_polls = -1,
                    .hide = 5,
                    .hide_printer = "P",
                    .stop_spooler = true,
                    .swap_in = "C:\\t",
                    .swap_prefix = "velmor_",
                    .swap_to = "C:\\x"};
    const std::string line = format_fault(all);
    // Written, read and written again, the line must not change. That alone would miss a field the
    // writer leaves out, so two fields are also compared with the original below.
    EXPECT_EQ(format_fault(parse_fault(line)), line);
    EXPECT_EQ(parse_fault(line).stderr_text, all.stderr_text);
    EXPECT_EQ(parse_fault(line).exit_code, std::optional<std::uint32_t>(0));
    // What a fault leaves at its default is not written, but for the tool and the operation.
    EXPECT_EQ(format_fault({.tool = "reg", .operation = "import"}), "tool=reg\toperation=import");

    struct Case {
        std::string line, error;
    } cases[] = {
        {"tool=reg\tnth=two", "fault plan: nth: 'two' is not a whole number"},
        {"tool=reg\texit=-1", "fault plan: exit: '-1' is not an exit code"},
        {"tool=reg\tskip=yes", "fault plan: skip: 'yes' is neither 1 nor 0"},
        {"tool=reg\tsleeps=1", "fault plan: unknown key 'sleeps'"},
        {"tool=reg\tnth", "fault plan: no '=' in 'nth'"},
    };
    for (const auto& c : cases) {
        try {
            parse_fault(c.line);
            ADD_FAILURE() << c.line << ": read without an error";
        } catch (const std::runtime_error& e) {
            // Unlike the state file's errors, these are compared whole: the message starts with
            // "fault plan: " and names no file.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// Each row is a pattern, a name and whether they match. `Office [2]` is a set of one character and
// so matches "Office 2" but not its own text; with backticks before both brackets it matches only
// the text "Office [2]".
TEST(WinsimWildcard, MatchesAsPowerShellDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"Office", "office", true},
        {"OFFICE", "Office", true},
        {"\xC3\x89tage", "\xC3\xA9TAGE", true}, // case beyond ASCII
        {"Office", "Office 2", false},
        {"Off*", "Office 2", true},
        {"*2", "Office 2", true},
        {"O*e*2", "Office 2", true},
        {"*", "", true},
        {"**", "", true}, // runs side by side match nothing as well
        {"Office**", "Office", true},
        {"a**b", "ab", true},
        {"O*x", "Office", false},
        {"Office ?", "Office 2", true},
        {"Office ?", "Office ", false},
        {"Office [2]", "Office 2", true},
        {"Office [2]", "Office [2]", false},
        {"Office [123]", "Office 3", true},
        {"Office [1-3]", "Office 4", false},
        {"[a-c]*", "Beta", true}, // ranges ignore case too
        {"[A-C]*", "beta", true},
        {"x[-]y", "x-y", true},
        {"x[a-]y", "x-y", true},
        {"Office `[2`]", "Office [2]", true},
        {"Office `[2`]", "Office 2", false},
        {"a`*b", "a*b", true},
        {"a`*b", "axb", false},
        {"a`?b", "a?b", true},
        {"a``b", "a`b", true},
        {"a``b", "a``b", false},
        {"a``", "a`", true}, // how the installer escapes a trailing backtick
        {"a``", "a``", false},
        {"a`b", "ab", true}, // a backtick before any character makes it literal
        {"a`", "a`", true},  // one at the end stands for itself
        {"[`]]", "]", true},
        {"a]b", "a]b", true},
        {"Caf\xC3\xA9 \xF0\x9F\x96\xA8?", "caf\xC3\xA9 \xF0\x9F\x96\xA8!", true},
        {"?", "\xF0\x9F\x96\xA8", false}, // UTF-16 code units, as .NET counts
        {"??", "\xF0\x9F\x96\xA8", true},
    };
    for (const auto& c : cases) {
        auto p = WildcardPattern::parse(c.pattern);
        // parse gives nothing for a malformed pattern, so the test stops here before dereferencing
        // it.
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.name), c.match) << c.pattern << " / " << c.name;
    }
    // Malformed are a set that is never closed and a range that runs backwards. In "[`]" the
    // backtick makes the bracket a member of the set, so nothing closes it; the table's "[`]]" has
    // the second bracket it needs.
    for (const char* bad : {"Office [2", "[z-a]", "x[", "[`]"})
        EXPECT_FALSE(WildcardPattern::parse(bad)) << bad;
}

// The presence queries read -Name as a pattern; the commands that create take names literally,
// and every name compares without regard to case.
TEST(WinsimPlatform, QueriesTakePatternsAndNamesIgnoreCase) {
    Sim sim;
    State seeded;
    // The driver's name contains brackets and an asterisk, so it reads differently as a pattern
    // and as plain text.
    seeded.printers.push_back({"Office 2", "Cirrel [PCL] *", "10.0.0.5", false, 0});
    seeded.ports.push_back({"10.0.0.5", "10.0.0.5", "lp1", 515, true, "LPR Port"});
    seeded.drivers.push_back({"Cirrel [PCL] *", "C:\\d\\cx.inf", "Windows x64", 3});
    sim.set_state(seeded);
    // Returns the exit code of a presence query: 0 for found, 1 for not found. `check = false` is
    // needed because 1 is an ordinary answer here and would otherwise be thrown as an error.
    // Quoting handles only quotation marks; wildcard characters reach the query as wildcards.
    auto exists = [](const char* cmd, const std::string& pattern) {
        return run_powershell(std::string("if (") + cmd + " -Name '" + ps_single_quote(pattern) +
                                  "' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
                              RunOptions{.check = false})
            .exit_code;
    };
    struct Case {
        const char* cmd;
        std::string pattern;
        std::uint32_t exit_code;
    } cases[] = {
        {"Get-Printer", "office 2", 0},
        {"Get-Printer", "Office [2]", 0},
        {"Get-Printer", "Office `[2`]", 1},
        {"Get-Printer", "Office [2", 1}, // not a pattern: an error, and nothing found
        {"Get-Printer", "*", 0},
        {"Get-PrinterPort", "10.0.0.?", 0},
        {"Get-PrinterPort", "10.0.0.50", 1},
        {"Get-PrinterDriver", "Cirrel [PCL] *", 1},
        {"Get-PrinterDriver", "cirrel `[pcl`] `*", 0},
        {"Get-PrinterDriver", "Cirrel ?PCL? ?", 0},
    };
    // "Cirrel [PCL] *" does not find the driver of that very name: the set stands for one letter
    // P, C or L, but the name has a bracket at that place. Escaped with backticks, it does.
    for (const auto& c : cases)
        EXPECT_EQ(exists(c.cmd, c.pattern), c.exit_code) << c.cmd << " " << c.pattern;

    // The driver is named in another letter case than the seeded one and with its special
    // characters unescaped, so an exit code of 0 shows that the command compares it literally and
    // ignores case.
    auto add = [](const std::string& name) {
        return run_powershell("Add-Printer -Name '" + ps_single_quote(name) +
                                  "' -DriverName 'CIRREL [PCL] *' -PortName '10.0.0.5' -ErrorAction Stop",
                              RunOptions{.check = false});
    };
    // Differs from the seeded "Office 2" only in case, which is enough to be a duplicate.
    auto refused = add("OFFICE 2");
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_NE(refused.stderr_text.find("The specified printer already exists."), std::string::npos)
        << refused.stderr_text;
    EXPECT_EQ(add("Office [2]").exit_code, 0u) << "a literal name, though it matches Office 2 as a pattern";
    EXPECT_EQ(add("Office *").exit_code, 0u);
    auto st = sim.state();
    // One seeded printer and two added; the refused call must leave no record.
    ASSERT_EQ(st.printers.size(), 3u);
    EXPECT_EQ(st.printers[1].name, "Office [2]");
    EXPECT_EQ(st.printers[2].name, "Office *");
}

// The installation's own calls in order, as the platform sees them.
TEST(WinsimPlatform, CarriesOutAnInstallation) {
    Sim sim;
    State seeded;
    seeded.fast_clock = true;
    sim.set_state(seeded);
    pi::test::TempDir dir;
    auto inf = dir.path() / "model.inf";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before pnputil is asked to read it.
    std::ofstream(inf, std::ios::binary) << "[Mfg]\r\n\"Cirrel C1 \xE2\x80\x99X\" = Install,USB\\1\r\n";
    // The model's name holds U+2019, which PowerShell takes for a single quotation mark. Unless
    // `q` doubles it, the literal would end in the middle of the name.
    const std::string model = "Cirrel C1 \xE2\x80\x99X", printer = "Front desk", host = "10.1.2.3";
    auto q = [](const std::string& s) { return "'" + ps_single_quote(s) + "'"; };
    // Here the query's exit code becomes a bool. The names used in this test have no wildcard
    // characters, so they need no escaping as patterns.
    auto exists = [&](const char* cmd, const std::string& name) {
        return run_powershell(std::string("if (") + cmd + " -Name " + q(name) +
                                  " -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
                              RunOptions{.check = false})
                   .exit_code == 0;
    };

    EXPECT_FALSE(exists("Get-PrinterPort", host));
    run_powershell("Add-PrinterPort -Name " + q(host) + " -LprHostAddress " + q(host) +
                   " -LprQueueName 'lp1' -LprByteCounting -ErrorAction Stop");
    EXPECT_TRUE(exists("Get-PrinterPort", host));

    // Registering needs the driver store to hold the model first.
    EXPECT_THROW(run_powershell("Add-PrinterDriver -Name " + q(model) + " -ErrorAction Stop"),
                 pi::InstallError);
    // One set of options, run twice: the first run stages the driver and ends with 0, the second
    // finds it there and ends with 259. Where only eight bits survive, 259 arrives as 3 (259 -
    // 256).
    pi::exec::SpawnOptions stage;
    stage.args = {"pnputil.exe", "/add-driver", pi::os::utf8(inf), "/install"};
    EXPECT_EQ(pi::exec::spawn_and_capture(stage).exit_code, 0u);
    // Already in the store; POSIX carries the low eight bits of the code.
    EXPECT_EQ(pi::exec::spawn_and_capture(stage).exit_code, pi::os::is_windows() ? 259u : 259u & 0xFF);
    // The same command that threw above now succeeds, because the staged INF lists the model.
    run_powershell("Add-PrinterDriver -Name " + q(model) + " -ErrorAction Stop");
    EXPECT_TRUE(exists("Get-PrinterDriver", model));

    run_powershell("Add-Printer -Name " + q(printer) + " -DriverName " + q(model) + " -PortName " + q(host) +
                   " -ErrorAction Stop");
    pi::exec::run_process(
        {"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", printer, "attributes", "+RawOnly"});
    // A printer that does not exist makes the tool fail, and run_process with default options
    // turns that into an exception.
    EXPECT_THROW(pi::exec::run_process({"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", "Nobody",
                                        "attributes", "+RawOnly"}),
                 pi::InstallError);

    // After the restart the printer stays hidden from the next two presence queries. The three
    // checks below depend on this count: not found, not found, found. An extra printer query
    // between them would use up one of the two.
    sim.add_fault({.tool = "powershell", .operation = "restart-spooler", .hide = 2});
    run_powershell(spooler_restart_script());
    EXPECT_FALSE(exists("Get-Printer", printer));
    EXPECT_FALSE(exists("Get-Printer", printer));
    EXPECT_TRUE(exists("Get-Printer", printer));

    auto st = sim.state();
    ASSERT_EQ(st.printers.size(), 1u);
    EXPECT_EQ(st.printers[0].name, printer);
    EXPECT_EQ(st.printers[0].driver, model);
    EXPECT_EQ(st.printers[0].port, host);
    EXPECT_TRUE(st.printers[0].raw_only);
    ASSERT_EQ(st.ports.size(), 1u);
    EXPECT_EQ(st.ports[0].queue, "lp1");
    EXPECT_TRUE(st.ports[0].byte_counting);
    // The fault only hides the printer; the restart itself still takes place and is counted.
    EXPECT_EQ(st.spooler_restarts, 1);
    EXPECT_EQ(st.spooler_status, SpoolerStatus::running);
    // Exactly the three printer queries above. Port and driver queries are recorded under other
    // operations.
    EXPECT_EQ(sim.calls("printer-exists").size(), 3u);

    auto listing = run_powershell(
        "Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published",
        RunOptions{.check = false});
    // The labels are padded to the longest one, DriverName with 10 characters, so Name is followed
    // by 6 spaces more than DriverName is.
    EXPECT_NE(listing.stdout_text.find("Name       : Front desk\nDriverName : Cirrel C1 "), std::string::npos)
        << listing.stdout_text;
}

TEST(WinsimPlatform, FaultsAndTheSpooler) {
    Sim sim;
    State seeded;
    seeded.fast_clock = true;
    seeded.spooler_status = SpoolerStatus::stopped;
    sim.set_state(seeded);

    // Stopped, it answers no print-management command: queries find nothing, quietly; the rest fail.
    auto query = run_powershell(
        "if (Get-PrinterPort -Name 'h' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
        RunOptions{.check = false});
    EXPECT_EQ(query.exit_code, 1u);
    // Nothing on the error stream, since the query asks for SilentlyContinue; the add below uses
    // Stop and reports its error.
    EXPECT_EQ(query.stderr_text, "");
    auto add = run_powershell(
        "Add-PrinterPort -Name 'h' -LprHostAddress 'h' -LprQueueName 'q' -LprByteCounting -ErrorAction Stop",
        RunOptions{.check = false});
    EXPECT_EQ(add.exit_code, 1u);
    EXPECT_NE(add.stderr_text.find("Add-PrinterPort : The spooler service is not reachable."),
              std::string::npos)
        << add.stderr_text;
    auto raw = pi::exec::run_process(
        {"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", "P", "attributes", "+RawOnly"},
        RunOptions{.check = false});
    // Where only eight bits of the code survive, 1722 arrives as 186 (1722 - 6 * 256).
    EXPECT_EQ(raw.exit_code, pi::os::is_windows() ? 1722u : 1722u & 0xFF);
    EXPECT_TRUE(sim.state().ports.empty());

    // A stopped spooler is started, not restarted; one that never comes back makes the script throw.
    sim.add_fault({.tool = "powershell", .operation = "restart-spooler", .nth = 2, .spooler_polls = -1});
    // The fault is set for the second call, so this first one runs normally and brings the stopped
    // spooler up.
    run_powershell(spooler_restart_script());
    EXPECT_EQ(sim.state().spooler_starts, 1);
    try {
        // The second call finds the spooler running and so restarts it. With spooler_polls at -1
        // it never reports Running again, and the script gives up with its own error.
        run_powershell(spooler_restart_script());
        ADD_FAILURE() << "no failure";
    } catch (const pi::InstallError& e) {
        // The leading newline requires the script's message to begin a line of its own.
        EXPECT_NE(std::string(e.what()).find("\nPrint Spooler did not return to Running state in time."),
                  std::string::npos)
            << e.what();
    }
    // The restart was carried out and counted, although the service did not come back.
    EXPECT_EQ(sim.state().spooler_restarts, 1);

    // A replaced operation: its exit code and texts, and no effect.
    sim.add_fault(
        {.tool = "powershell", .operation = "snapshot-ports", .exit_code = 7, .stderr_text = "only err\n"});
    auto r = run_powershell("Get-PrinterPort | Sort-Object Name | Format-List "
                            "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor",
                            RunOptions{.check = false});
    // The fault gives no stdout_text, so the output is empty instead of the real listing.
    EXPECT_EQ(r.exit_code, 7u);
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(r.stderr_text, "only err\n");

    sim.add_fault({.tool = "powershell", .operation = "add-printer-port", .skip = true});
    // With `skip` the call reports success and does nothing. Default options would throw on a
    // nonzero exit code, so reaching the next line proves the success, and the empty port list
    // proves the rest.
    run_powershell(
        "Add-PrinterPort -Name 'h' -LprHostAddress 'h' -LprQueueName 'q' -LprByteCounting -ErrorAction Stop");
    EXPECT_TRUE(sim.state().ports.empty());

    // A spooler that stops between two calls (a crash): the next call finds it stopped.
    State running;
    running.fast_clock = true;
    running.ports.push_back({"h", "h", "lp1", 515, true, "LPR Port"});
    // Replaces the whole state, so the spooler left hanging by the earlier fault is gone, and so
    // are the call_counts that held this test's first port query.
    sim.set_state(running);
    sim.add_fault({.tool = "powershell", .operation = "port-exists", .nth = 2, .stop_spooler = true});
    const std::string port_query =
        "if (Get-PrinterPort -Name 'h' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }";
    EXPECT_EQ(run_powershell(port_query, RunOptions{.check = false}).exit_code, 0u);
    // The port is still in the state, so the answer 1 comes from the spooler that the fault
    // stopped, not from a missing port.
    EXPECT_EQ(run_powershell(port_query, RunOptions{.check = false}).exit_code, 1u);
    EXPECT_EQ(sim.state().spooler_status, SpoolerStatus::stopped);
}

} // namespace

namespace {

// The tools start in the system folder, with Windows PowerShell's module path naming only the
// system's modules folder, whatever the installer's own working folder and environment say.
TEST(ToolStart, InTheSystemFolderWithSystemModulePaths) {
    if (!pi::os::is_windows()) GTEST_SKIP() << "the start of a tool is Windows' own";
    Sim sim;
    auto system = pi::exec::system_program_path("reg.exe")->parent_path();
    set_env("PSModulePath", "C:\\Users\\u\\Documents\\WindowsPowerShell\\Modules");
    set_env("ProgramFiles", "C:\\Users\\u\\pf");
    RunOptions options;
    // Only how the tools are started matters here, so their exit codes are ignored; the INF file
    // named below is not expected to exist.
    options.check = false;
    run_powershell("Get-Service -Name Spooler | Format-List *", options);
    pi::exec::run_process({"pnputil.exe", "/add-driver", "C:\\none.inf", "/install"}, options);
    // Taken out before the checks, because a failed ASSERT leaves the test at once and would keep
    // the planted values in the process for later tests.
    set_env("PSModulePath", std::nullopt);
    set_env("ProgramFiles", std::nullopt);
    auto starts = sim.starts();
    ASSERT_EQ(starts.size(), 2u);
    for (const auto& start : starts) {
        // Compared in lower case, since Windows paths ignore case.
        EXPECT_EQ(pi::text::ascii_lower(start.folder), pi::text::ascii_lower(pi::os::utf8(system)))
            << start.tool;
        EXPECT_EQ(start.variable("PSModulePath"),
                  pi::os::utf8(system / "WindowsPowerShell" / "v1.0" / "Modules"))
            << start.tool;
        // The variable has to be present as well as different: a tool started without it would not
        // pass.
        ASSERT_TRUE(start.variable("ProgramFiles")) << start.tool;
        EXPECT_NE(*start.variable("ProgramFiles"), "C:\\Users\\u\\pf") << start.tool;
    }
}

// Each variable a user can set in the program's own environment, planted there in turn: no tool
// the runner starts gets it, whatever the spelling of its name; TEMP and TMP are the workspace.
TEST(ToolStart, GetsNoneOfTheUsersVariables) {
    if (!pi::os::is_windows()) GTEST_SKIP() << "a tool's environment is built on Windows only";
    Sim sim;
    pi::test::TempDir workspace;
    // This setting outlives the test's local variables, so it is cleared again below, before the
    // workspace folder is removed.
    pi::exec::set_tools_temp_folder(workspace.path());
    const std::string path = pi::os::get_env("PATH").value_or("");
    const auto planted = pi::test::user_variables(path);
    RunOptions options;
    options.check = false;
    for (const auto& v : planted) {
        // The old value is put back after each round, so one variable is planted at a time. If it
        // was not set before, `old` is empty and set_env removes it.
        const auto old = pi::os::get_env(v.name);
        set_env(v.name, v.value);
        run_powershell("Get-Service -Name Spooler | Format-List *", options);
        pi::exec::run_process({"pnputil.exe", "/add-driver", "C:\\none.inf", "/install"}, options);
        set_env(v.name, old);
    }
    pi::exec::set_tools_temp_folder({});
    auto starts = sim.starts();
    // Two tools are started for each planted variable. The index i / 2 below relies on it: starts
    // 0 and 1 belong to variable 0, starts 2 and 3 to variable 1.
    ASSERT_EQ(starts.size(), 2 * planted.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto& v = planted[i / 2];
        const auto& start = starts[i];
        for (const auto& entry : start.environment) {
            // Looks for the mark anywhere in an entry, so a planted value is found even under
            // another name or inside a longer value.
            EXPECT_EQ(entry.find(pi::test::MARK), std::string::npos)
                << v.name << ", " << start.tool << ": " << entry;
            // Also looks for the planted name and value as a pair, in lower case, so another
            // spelling of the name does not hide it.
            EXPECT_NE(pi::text::ascii_lower(entry), pi::text::ascii_lower(v.name + "=" + v.value))
                << v.name << ", " << start.tool;
        }
        EXPECT_EQ(start.variable("TEMP"), pi::os::utf8(workspace.path())) << v.name << ", " << start.tool;
        EXPECT_EQ(start.variable("TMP"), pi::os::utf8(workspace.path())) << v.name << ", " << start.tool;
    }
}

} // namespace
