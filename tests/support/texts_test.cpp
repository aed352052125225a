#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "support/support_file.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using pi::exec::CommandResult;
using pi::exec::RunOptions;

TEST(SupportTexts, CreatedTimeLeavesOutZeroMicroseconds) {
    struct Case {
        pi::os::LocalTime t;
        const char* want;
    } cases[] = {
        {{2026, 4, 9, 10, 15, 0, 0}, "2026-04-09T10:15:00"},
        {{2026, 12, 31, 23, 59, 58, 7}, "2026-12-31T23:59:58.000007"},
        {{2026, 1, 2, 3, 4, 5, 999999}, "2026-01-02T03:04:05.999999"},
        {{999, 1, 1, 0, 0, 0, 120000}, "0999-01-01T00:00:00.120000"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::support::iso_local_time(cases[i].t), cases[i].want) << "case " << i;
}

TEST(SupportTexts, RuntimeLineNamesCompilerAndLibraryWithVersions) {
    std::string line = pi::support::runtime_line();
    // Full versions: "GCC 12.2.0", also as "GCC 12.2.0 (12-posix)" where the compiler names itself so.
    std::regex form(
        R"(C\+\+ runtime: (GCC \d+\.\d+\.\d+( \([^()]+\))?|Clang \d+\.\d+\.\d+|MSVC \d+\.\d+\.\d+\.\d+), )"
        R"((libstdc\+\+ \d{8}|libc\+\+ \d+|MSVC STL \d+\.\d+)(, MinGW-w64 \d+\.\d+\.\d+)?)");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(SupportTexts, TextFilesAreUtf8WithCrLfAndNoMark) {
    pi::test::TempDir dir;
    auto file = dir.path() / "t.txt";
    pi::support::write_text_file(file, "B\xC3\xBCro\n\nlast\r\nx");
    EXPECT_EQ(pi::test::read_file(file), "B\xC3\xBCro\r\n\r\nlast\r\r\nx");
    pi::support::write_text_file(file, "short");
    EXPECT_EQ(pi::test::read_file(file), "short"); // replaced, not appended
}

TEST(SupportTexts, WritingIntoAMissingFolderThrows) {
    pi::test::TempDir dir;
    EXPECT_THROW(pi::support::write_text_file(dir.path() / "missing" / "t.txt", "x"),
                 std::filesystem::filesystem_error);
}

TEST(SupportTexts, RealEnvironmentComesFromTheSystem) {
    auto facts = pi::support::current_environment();
    EXPECT_EQ(facts.runtime, pi::support::runtime_line());
    EXPECT_EQ(facts.admin, pi::os::is_user_an_admin());
    EXPECT_TRUE(facts.unpack_dir.empty());
    auto exe = pi::os::u8path(facts.executable);
    EXPECT_TRUE(exe.is_absolute()) << facts.executable;
    EXPECT_TRUE(std::filesystem::is_regular_file(exe)) << facts.executable;
    EXPECT_EQ(facts.os, pi::os::os_description());
    EXPECT_FALSE(facts.machine.empty());
    if (pi::os::is_windows()) {
        EXPECT_EQ(facts.os.rfind("Windows", 0), 0u) << facts.os;
        EXPECT_EQ(facts.computer_name, pi::os::get_env("COMPUTERNAME").value_or("?"));
    }
}

const char* const log_path = "C:\\ProgramData\\Velmor\\PrinterInstaller\\Logs\\install_20260409_101500.log";
const char* const driver_dir =
    "C:\\Users\\admin\\AppData\\Local\\Temp\\velmor_printer_installer_ab1_cd2x\\d64bit";

pi::support::SupportInputs base_inputs() {
    pi::support::SupportInputs in;
    in.install_summary = "No installation has been run yet.";
    in.log_file_path = pi::os::u8path(log_path);
    in.driver_dir = driver_dir;
    in.model_count = 12;
    in.protocol = "LPR";
    in.printer_name_field = "";
    in.host_field = "";
    in.queue_field = "lp1";
    in.app_dir = pi::os::u8path("C:\\ProgramData\\Velmor\\PrinterInstaller");
    in.temp_dir = pi::os::u8path("C:\\Users\\admin\\AppData\\Local\\Temp\\velmor_printer_installer_ab1_cd2x");
    in.created = {2026, 4, 9, 10, 15, 0, 0};
    return in;
}

// Each case: the window's state at the time of the export and summary.txt byte for byte.
TEST(SupportTexts, SummaryFileForEachStateOfTheWindow) {
    const std::string head = "Velmor Printer Installer Support file\r\nCreated: 2026-04-09T10:15:00\r\n"
                             "App version: 2026.04.09.2\r\n\r\n";
    const std::string tail_prepared = std::string("\r\n\r\nLog path: ") + log_path +
                                      "\r\nDriver directory: " + driver_dir +
                                      "\r\nModel count: 12\r\nSelected protocol: LPR\r\n";
    struct Case {
        const char* what;
        void (*change)(pi::support::SupportInputs&);
        std::string want;
    } cases[] = {
        {"before any installation", [](pi::support::SupportInputs&) {},
         head + "No installation has been run yet." + tail_prepared +
             "Current printer name field: \r\nCurrent printer host field: \r\nCurrent queue field: lp1"},
        {"after a failed installation, fields as entered",
         [](pi::support::SupportInputs& in) {
             in.install_summary =
                 std::string("Install failed\nPrinter: B\xC3\xBCro 2F\nHost: 10.0.0.5\nProtocol: "
                             "LPR\nQueue: (not used)\nModel: Cirrel C300 PCL6\nError: Command "
                             "failed with exit code 1: powershell.exe -NoProfile\nAccess is "
                             "denied.\nLog: ") +
                 log_path;
             in.printer_name_field = " \tB\xC3\xBCro 2F\xC2\xA0";
             in.host_field = "  10.0.0.5\n";
             in.queue_field = "   ";
         },
         head +
             "Install failed\r\nPrinter: B\xC3\xBCro 2F\r\nHost: 10.0.0.5\r\nProtocol: LPR\r\nQueue: (not "
             "used)\r\nModel: Cirrel C300 PCL6\r\nError: Command failed with exit code 1: powershell.exe "
             "-NoProfile\r\nAccess is denied.\r\nLog: " +
             log_path + tail_prepared +
             "Current printer name field: B\xC3\xBCro 2F\r\nCurrent printer host field: 10.0.0.5\r\n"
             "Current queue field: "},
        {"after a successful installation, fields reset",
         [](pi::support::SupportInputs& in) {
             in.install_summary =
                 std::string("Install completed\nPrinter: Office\nHost: printer.example.lan\n"
                             "Protocol: LPR\nQueue: lp1\nModel: Cirrel C300 PCL6\nLog: ") +
                 log_path;
         },
         head +
             "Install completed\r\nPrinter: Office\r\nHost: printer.example.lan\r\nProtocol: LPR\r\nQueue: "
             "lp1\r\nModel: Cirrel C300 PCL6\r\nLog: " +
             log_path + tail_prepared +
             "Current printer name field: \r\nCurrent printer host field: \r\nCurrent queue field: lp1"},
        {"after driver preparation failed, protocol kept as stored",
         [](pi::support::SupportInputs& in) {
             in.driver_dir = "";
             in.model_count = 0;
             in.protocol = " LPR ";
             in.created.microsecond = 42;
         },
         "Velmor Printer Installer Support file\r\nCreated: 2026-04-09T10:15:00.000042\r\n"
         "App version: 2026.04.09.2\r\n\r\nNo installation has been run yet.\r\n\r\nLog path: " +
             std::string(log_path) +
             "\r\nDriver directory: (not prepared)\r\nModel count: 0\r\nSelected protocol:  LPR \r\n"
             "Current printer name field: \r\nCurrent printer host field: \r\nCurrent queue field: lp1"},
    };
    pi::test::TempDir dir;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto in = base_inputs();
        cases[i].change(in);
        pi::support::write_text_file(dir.path() / "summary.txt", pi::support::summary_text(in));
        EXPECT_EQ(pi::test::read_file(dir.path() / "summary.txt"), cases[i].want)
            << "case " << i << ": " << cases[i].what;
    }
}

TEST(SupportTexts, EnvironmentFile) {
    pi::support::EnvironmentFacts f;
    f.computer_name = "PC-0815";
    f.user_name = "J\xC3\xB6rg";
    f.os = "Windows 10 10.0.19045 SP0";
    f.machine = "AMD64";
    f.processor = "Intel64 Family 6 Model 85 Stepping 7, GenuineIntel";
    f.runtime = "C++ runtime: GCC 12.2.0, libstdc++ 20220819";
    f.executable = "C:\\Program Files\\Velmor\\PrinterInstaller.exe";
    f.admin = true;
    struct Case {
        bool admin;
        const char* computer;
        std::string want;
    } cases[] = {
        {true, "PC-0815",
         "Computer Name: PC-0815\r\nUser Name: J\xC3\xB6rg\r\nOS: Windows 10 10.0.19045 SP0\r\nMachine: "
         "AMD64\r\n"
         "Processor: Intel64 Family 6 Model 85 Stepping 7, GenuineIntel\r\n"
         "C++ runtime: GCC 12.2.0, libstdc++ 20220819\r\nExecutable: C:\\Program Files\\Velmor\\"
         "PrinterInstaller.exe\r\nFrozen...: \r\nAdmin: True\r\nApp data dir: C:\\ProgramData\\Velmor\\"
         "PrinterInstaller\r\nTemp dir: "
         "C:\\Users\\admin\\AppData\\Local\\Temp\\velmor_printer_installer_ab1_cd2x"},
        {false, "",
         "Computer Name: \r\nUser Name: J\xC3\xB6rg\r\nOS: Windows 10 10.0.19045 SP0\r\nMachine: AMD64\r\n"
         "Processor: Intel64 Family 6 Model 85 Stepping 7, GenuineIntel\r\n"
         "C++ runtime: GCC 12.2.0, libstdc++ 20220819\r\nExecutable: C:\\Program Files\\Velmor\\"
         "PrinterInstaller.exe\r\nFrozen...: \r\nAdmin: False\r\nApp data dir: C:\\ProgramData\\Velmor\\"
         "PrinterInstaller\r\nTemp dir: "
         "C:\\Users\\admin\\AppData\\Local\\Temp\\velmor_printer_installer_ab1_cd2x"},
    };
    pi::test::TempDir dir;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        f.admin = cases[i].admin;
        f.computer_name = cases[i].computer;
        pi::support::write_text_file(dir.path() / "environment.txt",
                                     pi::support::environment_text(f, base_inputs()));
        EXPECT_EQ(pi::test::read_file(dir.path() / "environment.txt"), cases[i].want) << "case " << i;
    }
}

// A stand-in for Windows PowerShell that answers each script from a table and records calls.
struct FakePowerShell {
    struct Answer {
        CommandResult result;
        std::exception_ptr failure;
    };
    std::vector<Answer> answers;
    std::vector<std::string> scripts;
    std::vector<RunOptions> options;

    CommandResult operator()(const std::string& script, const RunOptions& opts) {
        std::size_t i = scripts.size();
        scripts.push_back(script);
        options.push_back(opts);
        if (answers.at(i).failure) std::rethrow_exception(answers[i].failure);
        return answers[i].result;
    }
};

const std::vector<std::string> snapshot_scripts = {
    "Get-Service -Name Spooler | Format-List *",
    "Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published",
    "Get-PrinterDriver | Sort-Object Name | Format-List Name,PrinterEnvironment,MajorVersion",
    "Get-PrinterPort | Sort-Object Name | Format-List "
    "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor",
};

std::string snapshot_with(FakePowerShell& fake) {
    return pi::support::collect_printer_snapshot(std::ref(fake));
}

TEST(PrinterSnapshot, RunsTheFourScriptsWithoutExitCheckAndJoinsSections) {
    FakePowerShell fake;
    fake.answers = {
        {{0, "\n\nName   : Spooler\nStatus : Running\n\n\n", "ignored"}, nullptr},
        {{1, "", "Get-Printer : The spooler service is not reachable.\n"}, nullptr},
        {{0, " \n\n\t\n", "stderr is not looked at"}, nullptr},
        {{0, "", ""}, nullptr},
    };
    std::string text = snapshot_with(fake);
    EXPECT_EQ(text, "===== Spooler Service =====\nName   : Spooler\nStatus : Running\n\n"
                    "===== Installed Printers =====\nGet-Printer : The spooler service is not reachable.\n\n"
                    "===== Installed Printer Drivers =====\n(no output)\n\n"
                    "===== Printer Ports =====\n(no output)\n");
    EXPECT_EQ(fake.scripts, snapshot_scripts);
    for (std::size_t i = 0; i < fake.options.size(); ++i) {
        EXPECT_EQ(fake.options[i].timeout, 60) << "section " << i;
        EXPECT_FALSE(fake.options[i].check) << "section " << i;
    }
}

TEST(PrinterSnapshot, AFailingScriptIsWrittenIntoItsSection) {
    FakePowerShell fake;
    fake.answers = {
        {{0, "", "  \n"}, nullptr},
        {{},
         std::make_exception_ptr(
             pi::CommandTimeout("Command '['powershell.exe', '-NoProfile']' timed out after 60 seconds"))},
        {{0, "Name : Cirrel C300\n", ""}, nullptr},
        {{},
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                                   "powershell.exe"))},
    };
    std::string text = snapshot_with(fake);
    std::string missing =
        std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "powershell.exe")
            .what();
    EXPECT_EQ(text, "===== Spooler Service =====\n(no output)\n\n"
                    "===== Installed Printers =====\nFailed to collect Installed Printers: "
                    "Command '['powershell.exe', '-NoProfile']' timed out after 60 seconds\n\n"
                    "===== Installed Printer Drivers =====\nName : Cirrel C300\n\n"
                    "===== Printer Ports =====\nFailed to collect Printer Ports: " +
                        missing + "\n");
    EXPECT_EQ(fake.scripts.size(), 4u);
}

} // namespace
