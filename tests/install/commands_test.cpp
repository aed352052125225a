#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "install/commands.h"
#include "install/fake_tools.h"

namespace {

using pi::install::PrintingSystem;
using pi::test::Call;

// Apostrophe, the four typographic single quotes, a dollar sign, a backtick, a double quote,
// a blank and a non-ASCII letter.
const std::string NAME = "Bob's \xE2\x80\x98"
                         "A\xE2\x80\x99 \xE2\x80\x9A"
                         "B\xE2\x80\x9B $x `y \"z\" \xC3\xA9";
const std::string NAME_QUOTED = "Bob''s \xE2\x80\x98\xE2\x80\x98"
                                "A\xE2\x80\x99\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9A"
                                "B\xE2\x80\x9B\xE2\x80\x9B $x `y \"z\" \xC3\xA9";
// The same as a pattern of the presence queries: the backtick escaped.
const std::string NAME_PATTERN = "Bob''s \xE2\x80\x98\xE2\x80\x98"
                                 "A\xE2\x80\x99\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9A"
                                 "B\xE2\x80\x9B\xE2\x80\x9B $x ``y \"z\" \xC3\xA9";

struct OperationCase {
    const char* what;
    std::function<void(const PrintingSystem&)> run;
    Call::Kind kind;
    std::vector<std::string> args;
    int timeout;
    bool check;
};

TEST(PrintingSystem, EachOperationSendsItsExactTextWithItsLimits) {
    const std::string restart = "\n"
                                "        $ErrorActionPreference = 'Stop'\n"
                                "        $svc = Get-Service -Name Spooler\n"
                                "        if ($svc.Status -eq 'Running') {\n"
                                "            Restart-Service -Name Spooler -Force -ErrorAction Stop\n"
                                "        }\n"
                                "        else {\n"
                                "            Start-Service -Name Spooler -ErrorAction Stop\n"
                                "        }\n"
                                "        $deadline = (Get-Date).AddSeconds(30)\n"
                                "        do {\n"
                                "            Start-Sleep -Milliseconds 500\n"
                                "            $svc = Get-Service -Name Spooler\n"
                                "        } until ($svc.Status -eq 'Running' -or (Get-Date) -ge $deadline)\n"
                                "        if ($svc.Status -ne 'Running') {\n"
                                "            throw 'Print Spooler did not return to Running state in time.'\n"
                                "        }\n"
                                "        ";
    const std::vector<OperationCase> cases = {
        {"printer_exists",
         [](auto& ps) { ps.printer_exists(NAME); },
         Call::powershell,
         {"if (Get-Printer -Name '" + NAME_PATTERN +
          "' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }"},
         60,
         false},
        {"port_exists",
         [](auto& ps) { ps.port_exists("10.0.0.5"); },
         Call::powershell,
         {"if (Get-PrinterPort -Name '10.0.0.5' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }"},
         60,
         false},
        {"driver_exists",
         [](auto& ps) { ps.driver_exists("Cirrel M'40"); },
         Call::powershell,
         {"if (Get-PrinterDriver -Name 'Cirrel M''40' -ErrorAction SilentlyContinue) { exit 0 } else { exit "
          "1 }"},
         60,
         false},
        {"printer_exists, a name without wildcard characters",
         [](auto& ps) { ps.printer_exists("Office, 2nd floor"); },
         Call::powershell,
         {"if (Get-Printer -Name 'Office, 2nd floor' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 "
          "}"},
         60,
         false},
        {"port_exists, wildcard characters",
         [](auto& ps) { ps.port_exists("h[1]*?`"); },
         Call::powershell,
         {"if (Get-PrinterPort -Name 'h`[1`]`*`?``' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 "
          "}"},
         60,
         false},
        {"driver_exists, wildcard characters",
         [](auto& ps) { ps.driver_exists("Cirrel [M'40] *"); },
         Call::powershell,
         {"if (Get-PrinterDriver -Name 'Cirrel `[M''40`] `*' -ErrorAction SilentlyContinue) { exit 0 } else "
          "{ exit 1 }"},
         60,
         false},
        {"add_printer_driver, wildcard characters stay",
         [](auto& ps) { ps.add_printer_driver("Cirrel [M40] *"); },
         Call::powershell,
         {"Add-PrinterDriver -Name 'Cirrel [M40] *' -ErrorAction Stop"},
         60,
         true},
        {"create_lpr_port",
         [](auto& ps) { ps.create_lpr_port("h'1", "h'1", "lp1"); },
         Call::powershell,
         {"Add-PrinterPort -Name 'h''1' -LprHostAddress 'h''1' -LprQueueName 'lp1' -LprByteCounting "
          "-ErrorAction Stop"},
         60,
         true},
        {"add_printer_driver",
         [](auto& ps) { ps.add_printer_driver("Cirrel M40 PCL"); },
         Call::powershell,
         {"Add-PrinterDriver -Name 'Cirrel M40 PCL' -ErrorAction Stop"},
         60,
         true},
        {"add_printer",
         [](auto& ps) { ps.add_printer(NAME, "Cirrel M40", "fe80::1%12"); },
         Call::powershell,
         {"Add-Printer -Name '" + NAME_QUOTED +
          "' -DriverName 'Cirrel M40' -PortName 'fe80::1%12' -ErrorAction Stop"},
         60,
         true},
        {"restart_spooler", [](auto& ps) { ps.restart_spooler(); }, Call::powershell, {restart}, 60, true},
        {"set_raw_only",
         [](auto& ps) { ps.set_raw_only(NAME); },
         Call::process,
         {"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", NAME, "attributes", "+RawOnly"},
         60,
         true},
        {"add_printer_driver_with_printui",
         [](auto& ps) { ps.add_printer_driver_with_printui("Cirrel M40", "C:\\T\\d64bit\\cx.inf"); },
         Call::process,
         {"rundll32.exe", "printui.dll,PrintUIEntry", "/ia", "/m", "Cirrel M40", "/h", "x64", "/v",
          "Type 3 - User Mode", "/f", "C:\\T\\d64bit\\cx.inf"},
         180,
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        pi::test::FakeTools fake;
        cases[i].run(PrintingSystem(fake.tools()));
        ASSERT_EQ(fake.calls.size(), 1u) << cases[i].what;
        const Call& c = fake.calls[0];
        EXPECT_EQ(c.kind, cases[i].kind) << cases[i].what;
        EXPECT_EQ(c.args, cases[i].args) << cases[i].what;
        EXPECT_EQ(c.options.timeout, cases[i].timeout) << cases[i].what;
        EXPECT_EQ(c.options.check, cases[i].check) << cases[i].what;
        if (c.options.check) {
            EXPECT_EQ(c.options.ok_returncodes, std::vector<std::uint32_t>{0}) << cases[i].what;
        }
    }
    EXPECT_EQ(std::string(pi::install::RESTART_SPOOLER_SCRIPT), restart);
}

TEST(PrintingSystem, PresenceQueriesAnswerYesOnlyForExitCodeZero) {
    for (std::uint32_t code : {0u, 1u, 2u, 5u, 0xFFFFFFFFu}) {
        pi::test::FakeTools fake;
        fake.answer = [code](const Call&) { return pi::exec::CommandResult{code, "", "boom"}; };
        PrintingSystem ps(fake.tools());
        bool expected = code == 0;
        EXPECT_EQ(ps.printer_exists("P"), expected) << code;
        EXPECT_EQ(ps.port_exists("P"), expected) << code;
        EXPECT_EQ(ps.driver_exists("P"), expected) << code;
    }
}

TEST(PrintingSystem, PrintUiFallbackNamesTheArm64Environment) {
    const std::pair<const char*, const char*> tags[] = {
        {"ARM", "ARM64"}, {"ARM64", "ARM64"}, {"x64", "x64"}, {"x86", "x86"}};
    for (auto [tag, environment] : tags) {
        pi::test::FakeTools fake;
        fake.architecture = tag;
        PrintingSystem(fake.tools()).add_printer_driver_with_printui("M", "m.inf");
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].args.at(6), environment) << tag;
    }
}

TEST(PrintingSystem, StageDriverAcceptsItsFourSuccessCodes) {
    for (std::uint32_t code : {0u, 259u, 3010u, 1641u}) {
        pi::test::FakeTools fake;
        fake.answer = [code](const Call&) {
            return pi::exec::CommandResult{code, "Driver package added.\n", ""};
        };
        EXPECT_NO_THROW(PrintingSystem(fake.tools()).stage_driver("C:\\w\\a b.inf")) << code;
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].kind, Call::unlogged);
        EXPECT_EQ(fake.calls[0].args,
                  (std::vector<std::string>{"pnputil.exe", "/add-driver", "C:\\w\\a b.inf", "/install"}));
    }
}

TEST(PrintingSystem, StageDriverFailureCarriesUntrimmedOutput) {
    struct Case {
        std::uint32_t code;
        std::string out, err, message;
    };
    const Case cases[] = {
        {5, "Microsoft PnP Utility\n\nAccess is denied.\n", "",
         "pnputil failed: Microsoft PnP Utility\n\nAccess is denied.\n"},
        {1, "ignored\n", "  bad inf\n", "pnputil failed:   bad inf\n"},
        {2, "", "", "pnputil failed: "},
        {3011, "x", "", "pnputil failed: x"},
    };
    for (const auto& c : cases) {
        pi::test::FakeTools fake;
        fake.answer = [&c](const Call&) { return pi::exec::CommandResult{c.code, c.out, c.err}; };
        try {
            PrintingSystem(fake.tools()).stage_driver("a.inf");
            ADD_FAILURE() << "no failure for " << c.code;
        } catch (const pi::InstallError&) {
            ADD_FAILURE() << "an InstallError for " << c.code;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.code;
        }
    }
}

struct WaitCase {
    int timeout;
    int listed_from_query; // 0: never
    std::chrono::seconds query_takes;
    std::size_t queries;
    std::size_t pauses;
    bool fails;
};

TEST(PrintingSystem, WaitForPrinterPollsOnceASecondUntilTheDeadline) {
    using std::chrono::seconds;
    const WaitCase cases[] = {
        {0, 1, seconds(0), 0, 0, true},   // no query at all
        {45, 1, seconds(0), 1, 0, false}, // the first query comes at once
        {45, 3, seconds(0), 3, 2, false}, // two pauses before the third query
        {3, 0, seconds(0), 3, 3, true},   // queries at 0, 1 and 2 s
        {3, 0, seconds(5), 1, 1, true},   // a query begun before the deadline runs to its end
        {4, 2, seconds(2), 2, 1, false},  // second query at 3 s, inside the limit
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        pi::test::FakeTools fake;
        std::size_t queries = 0;
        fake.answer = [&](const Call&) {
            ++queries;
            fake.clock += c.query_takes;
            bool listed = c.listed_from_query && static_cast<int>(queries) >= c.listed_from_query;
            return pi::exec::CommandResult{listed ? 0u : 1u, "", ""};
        };
        PrintingSystem ps(fake.tools());
        std::string failure;
        try {
            ps.wait_for_printer("Front Desk", c.timeout);
        } catch (const pi::InstallError& e) {
            failure = e.what();
        }
        EXPECT_EQ(queries, c.queries) << "case " << i;
        EXPECT_EQ(fake.sleeps.size(), c.pauses) << "case " << i;
        for (auto d : fake.sleeps)
            EXPECT_EQ(d, seconds(1)) << "case " << i;
        const std::string expected =
            c.fails ? "Printer 'Front Desk' did not reappear after the spooler refresh. See log for details."
                    : "";
        EXPECT_EQ(failure, expected) << "case " << i;
    }
}

} // namespace
