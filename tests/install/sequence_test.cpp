#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "install/fake_tools.h"
#include "install/sequence.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::install::InstallJob;
using pi::test::Call;

const InstallJob JOB{
    "Front Desk", "10.0.0.5", "10.0.0.5", "lp1", "LPR", "Cirrel M40", "C:\\w\\d64bit\\cx.inf", true};

// What each call is, in a word, so a whole installation can be compared as one list.
std::string step_of(const Call& c) {
    if (c.kind == Call::unlogged) return c.args.at(0);
    if (c.kind == Call::process) return c.args.at(0) == "reg.exe" ? "reg " + c.args.at(1) : c.args.at(2);
    const std::string& s = c.args.at(0);
    for (const char* verb : {"Get-Printer ", "Get-PrinterPort", "Get-PrinterDriver", "Add-PrinterPort",
                             "Add-PrinterDriver", "Add-Printer ", "Restart-Service"})
        if (s.find(verb) != std::string::npos) return verb;
    return "?";
}

// Exit codes per step, taken in turn; a step with none left answers 0.
struct Answers {
    std::map<std::string, std::deque<std::uint32_t>> codes;
    pi::exec::CommandResult operator()(const Call& c) {
        auto& q = codes[step_of(c)];
        std::uint32_t code = 0;
        if (!q.empty()) code = q.front(), q.pop_front();
        return {code, "", ""};
    }
};

class Sequence : public ::testing::Test {
  protected:
    void SetUp() override { pi::log::open(work.path() / "test.log"); }
    void TearDown() override { pi::log::close(); }
    std::string log_text() const { return pi::test::read_file(work.path() / "test.log"); }
    pi::install::InstallOutcome run(Answers answers) {
        fake.answer = std::move(answers);
        return pi::install::run_installation(
            JOB, work.path(), "C:\\logs\\install.log",
            [this](const std::string& s) { statuses.push_back(s); }, fake.tools());
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (auto& c : fake.calls)
            out.push_back(step_of(c));
        return out;
    }
    pi::test::TempDir work;
    pi::test::FakeTools fake;
    std::vector<std::string> statuses;
};

TEST_F(Sequence, NewPortNewDriverAndTemplates) {
    std::ofstream(work.path() / "mx_pp1.txt") << "a New_Printer\n";
    std::ofstream(work.path() / "mx_pp2.txt") << "b New_Printer\n";
    auto outcome = run(
        Answers{{{"Get-Printer ", {1, 0, 0}}, {"Get-PrinterPort", {1}}, {"Get-PrinterDriver", {1, 0, 0}}}});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, "Printer 'Front Desk' installed successfully.\n\n");
    EXPECT_EQ(outcome.summary,
              "Install completed\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\nQueue: lp1\n"
              "Model: Cirrel M40\nLog: C:\\logs\\install.log");
    EXPECT_EQ(steps(), (std::vector<std::string>{"Get-Printer ", "Get-PrinterPort", "Add-PrinterPort",
                                                 "pnputil.exe", "Get-PrinterDriver", "Add-PrinterDriver",
                                                 "Get-PrinterDriver", "Get-PrinterDriver", "Add-Printer ",
                                                 "/Xs", "reg import", "reg import", "Restart-Service",
                                                 "Get-Printer ", "/Xs", "Get-Printer "}));
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Checking whether printer already exists...", "Checking port...",
                                        "Creating LPR port...", "Staging printer driver...",
                                        "Verifying printer driver...", "Registering printer driver...",
                                        "Creating printer...", "Applying printer preferences and defaults...",
                                        "Refreshing spooler...", "Reapplying printer attributes...",
                                        "Verifying printer state...", "Final verification..."}));
    EXPECT_EQ(fake.calls.at(13).options.timeout, 60);
}

TEST_F(Sequence, ExistingPortAndDriverWithoutTemplates) {
    auto outcome = run(Answers{{{"Get-Printer ", {1, 0, 0}}}});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"Get-Printer ", "Get-PrinterPort", "pnputil.exe", "Get-PrinterDriver",
                                        "Get-PrinterDriver", "Get-PrinterDriver", "Add-Printer ", "/Xs",
                                        "Restart-Service", "Get-Printer ", "/Xs", "Get-Printer "}));
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Checking whether printer already exists...", "Checking port...",
                            "Staging printer driver...", "Verifying printer driver...", "Creating printer...",
                            "Applying printer preferences and defaults...", "Refreshing spooler...",
                            "Reapplying printer attributes...", "Final verification..."}));
    std::string log = log_text();
    EXPECT_NE(log.find("INFO: Port '10.0.0.5' already exists; reusing it."), std::string::npos);
    EXPECT_NE(
        log.find("INFO: Registry templates were not imported; only runtime printer attributes were applied."),
        std::string::npos);
}

TEST_F(Sequence, FallbackRegistrationAndItsFailure) {
    auto outcome = run(Answers{{{"Get-Printer ", {1}}, {"Get-PrinterDriver", {1, 1, 1}}}});
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Get-Printer ", "Get-PrinterPort", "pnputil.exe",
                                                 "Get-PrinterDriver", "Add-PrinterDriver",
                                                 "Get-PrinterDriver", "/ia", "Get-PrinterDriver"}));
    EXPECT_EQ(statuses.back(), "Falling back to PrintUI driver registration...");
    EXPECT_EQ(
        outcome.message,
        "Installation failed:\nDriver 'Cirrel M40' could not be registered.\n\nLog: C:\\logs\\install.log");
}

TEST_F(Sequence, AFailureIsLoggedWithDetailsAndSummarised) {
    auto outcome = run(Answers{{{"Get-Printer ", {0}}}});
    const std::string exc = "A printer named 'Front Desk' already exists. Choose a different name or remove "
                            "the existing printer first.";
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(steps(), std::vector<std::string>{"Get-Printer "});
    EXPECT_EQ(outcome.summary,
              "Install failed\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\nQueue: lp1\n"
              "Model: Cirrel M40\nError: " +
                  exc + "\nLog: C:\\logs\\install.log");
    EXPECT_EQ(outcome.message, "Installation failed:\n" + exc + "\n\nLog: C:\\logs\\install.log");
    std::string log = log_text();
    // The request in plain text comes first, so a reader of the log knows what was attempted.
    auto started = log.find("INFO: Installation started: ");
    ASSERT_NE(started, std::string::npos) << log;
    auto at = log.find("ERROR: Installation failed: " + exc);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(started, at);
    EXPECT_NE(log.find("pi::InstallError: " + exc, at), std::string::npos) << log;
}

// The request record is one line: a line search for any value finds it with its time and level,
// and a value holding a line break or another control stays on that line.
TEST_F(Sequence, TheRequestRecordIsOneLine) {
    struct Case {
        InstallJob job;
        std::string record;
    } cases[] = {
        {JOB, "INFO: Installation started: Printer: Front Desk, Host: 10.0.0.5, Protocol: LPR, Queue: lp1, "
              "Model: Cirrel M40, INF: C:\\w\\d64bit\\cx.inf"},
        {{"Office 2", "h", "h", "", "RAW", "Cirrel\nM40\n\x1B[1A\r", "m\n.inf\n", true},
         "INFO: Installation started: Printer: Office 2, Host: h, Protocol: RAW, Queue: (not used), "
         "Model: Cirrel\\x0aM40\\x0a\\x1b[1A\\x0d, INF: m\\x0a.inf\\x0a"},
    };
    const std::regex time(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        pi::log::open(work.path() / ("request" + std::to_string(i) + ".log"));
        pi::install::run_installation(
            cases[i].job, work.path(), "L", [](const std::string&) {}, fake.tools());
        std::istringstream in(pi::test::read_file(work.path() / ("request" + std::to_string(i) + ".log")));
        std::vector<std::string> found; // the lines a search for the printer's name finds
        for (std::string line; std::getline(in, line);)
            if (line.find(cases[i].job.printer_name) != std::string::npos) found.push_back(line);
        ASSERT_FALSE(found.empty()) << "case " << i;
        std::string line = found.front();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ASSERT_TRUE(std::regex_search(line, time)) << "case " << i << ": " << line;
        EXPECT_EQ(line.substr(24), cases[i].record) << "case " << i;
    }
}

TEST(Summary, PendingFormAndAnUnusedQueue) {
    EXPECT_EQ(pi::install::pending_summary(JOB),
              "Pending install\nPrinter: Front Desk\nHost: 10.0.0.5\nProtocol: LPR\n"
              "Queue: lp1\nModel: Cirrel M40\nINF: C:\\w\\d64bit\\cx.inf");
    const InstallJob raw{"P", "h", "h", "", "RAW", "M", "m.inf", true};
    EXPECT_EQ(pi::install::failed_summary(raw, "two\nlines", "L"),
              "Install failed\nPrinter: P\nHost: h\nProtocol: RAW\nQueue: (not used)\nModel: M\nError: "
              "two\nlines\nLog: L");
}

} // namespace
