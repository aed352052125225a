#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "main/startup.h"
#include "os/os.h"

namespace {

namespace fs = std::filesystem;

// What a fake exit throws, so that the code after the gate is seen not to run.
struct Exited {
    int status;
};

// Records every OS call in order.
struct FakeOs {
    enum class Admin { yes, no, fails };
    Admin admin = Admin::no;
    bool console_fails = false;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<std::pair<fs::path, std::string>> runas;

    pi::main::StartupSystem system() {
        return {
            [this] {
                calls.push_back("hide console");
                if (console_fails) throw std::runtime_error("no console");
            },
            [this] {
                calls.push_back("is admin");
                if (admin == Admin::fails)
                    throw std::system_error(std::make_error_code(std::errc::not_supported));
                return admin == Admin::yes;
            },
            [this](const std::string& title, const std::string& text) {
                calls.push_back("box");
                boxes.emplace_back(title, text);
            },
            [this](const fs::path& exe, const std::string& parameters) {
                calls.push_back("runas");
                runas.emplace_back(exe, parameters);
            },
            [this](int status) {
                calls.push_back("exit " + std::to_string(status));
                throw Exited{status};
            },
            [this](const std::string& title, const std::string& text) {
                calls.push_back("error box");
                boxes.emplace_back(title, text);
            },
        };
    }
};

TEST(ElevationGate, WithoutAdministratorRightsAsksOnceRelaunchesAndEnds) {
    for (auto admin : {FakeOs::Admin::no, FakeOs::Admin::fails}) {
        SCOPED_TRACE(admin == FakeOs::Admin::no ? "not elevated" : "query fails");
        FakeOs os;
        os.admin = admin;
        bool ran = false;
        try {
            pi::main::start(os.system(), [&] {
                ran = true;
                return 0;
            });
            ADD_FAILURE() << "start returned";
        } catch (const Exited& e) {
            EXPECT_EQ(e.status, 0);
        }
        EXPECT_FALSE(ran);
        EXPECT_EQ(os.calls, (std::vector<std::string>{"hide console", "is admin", "box", "runas", "exit 0"}));
        ASSERT_EQ(os.boxes.size(), 1u);
        EXPECT_EQ(os.boxes[0].first, "Elevation Required");
        EXPECT_EQ(os.boxes[0].second, "The installer needs administrator privileges.\nClick OK to continue.");
        ASSERT_EQ(os.runas.size(), 1u);
        EXPECT_EQ(os.runas[0].first, pi::os::executable_path());
        EXPECT_EQ(os.runas[0].second, pi::main::relaunch_parameters(pi::main::command_line_arguments()));
    }
}

TEST(ElevationGate, ElevatedGoesOnEvenWhenTheConsoleCannotBeHidden) {
    FakeOs os;
    os.admin = FakeOs::Admin::yes;
    os.console_fails = true;
    EXPECT_EQ(pi::main::start(os.system(), [] { return 7; }), 7);
    EXPECT_EQ(os.calls, (std::vector<std::string>{"hide console", "is admin"}));
}

TEST(ElevationGate, RelaunchParameters) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"C:\\Program Files\\PI\\PrinterInstaller.exe", "-x", "two words"},
         "\"C:\\Program Files\\PI\\PrinterInstaller.exe\" \"-x\" \"two words\""},
        {{"prog.exe"}, "\"prog.exe\""},
        {{"prog.exe", ""}, "\"prog.exe\" \"\""},
        {{"prog.exe", "say \"hi\"", "end\\"}, "\"prog.exe\" \"say \"hi\"\" \"end\\\""}, // nothing escaped
        {{"prog.exe", "caf\xC3\xA9"}, "\"prog.exe\" \"caf\xC3\xA9\""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::main::relaunch_parameters(cases[i].arguments), cases[i].expected) << "case " << i;
}

TEST(ElevationGate, ArgumentsStartWithTheProgram) {
    auto arguments = pi::main::command_line_arguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("main_tests"), std::string::npos) << arguments[0];
}

TEST(StartupFailure, IsDescribedOnStderrWithANonZeroStatus) {
    FakeOs os;
    os.admin = FakeOs::Admin::yes;
    const fs::filesystem_error e("Cannot create folder", fs::path("X"),
                                 std::make_error_code(std::errc::permission_denied));
    ::testing::internal::CaptureStderr();
    int status = pi::main::start(os.system(), [&]() -> int { throw e; });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("Cannot create folder"), std::string::npos) << err;
    EXPECT_NE(err.find("filesystem_error"), std::string::npos) << err;
    // A windowed program's stderr goes nowhere: the message is shown too.
    EXPECT_EQ(os.calls, (std::vector<std::string>{"hide console", "is admin", "error box"}));
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(os.boxes[0].first, "Printer Installer");
    EXPECT_EQ(os.boxes[0].second, "Printer Installer could not start:\n\n" + std::string(e.what()));
}

} // namespace
