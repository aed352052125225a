#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "folders/folder_trust.h"
#include "log/log.h"
#include "main/run.h"
#include "main/startup.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::utf8;

// Program data and temp folder inside one test folder.
class Run : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(temp()); }
    void TearDown() override { pi::log::close(); }
    fs::path data() { return dir.path() / "data"; }
    fs::path temp() { return dir.path() / "temp"; }
    pi::main::RunPlaces places(fs::path zip) {
        fs::path d = data();
        return {{[d](const std::string& name) -> std::optional<std::string> {
                     if (name == "ProgramData") return utf8(d);
                     return std::nullopt;
                 },
                 [t = temp()] { return t; }},
                zip};
    }
    // The one log file of the run.
    std::string log_text() {
        auto logs = data() / "Velmor" / "PrinterInstaller" / "Logs";
        std::vector<fs::path> files;
        for (auto& e : fs::directory_iterator(logs))
            files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : pi::test::read_file(files[0]);
    }
    pi::test::TempDir dir;
};

struct Exited {
    int status;
};

TEST_F(Run, WithoutAdministratorRightsNothingIsCreated) {
    pi::main::StartupSystem system{[] {},
                                   [] { return false; },
                                   [](const std::string&, const std::string&) {},
                                   [](const fs::path&, const std::string&) {},
                                   [](int status) { throw Exited{status}; },
                                   [](const std::string&, const std::string&) {}};
    auto p = places(pi::folders::resource_path("mx_driver.zip"));
    EXPECT_THROW(pi::main::start(system, [&] { return pi::main::run_elevated(p); }), Exited);
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(Run, PreparesTheSamplePackageAndCleansUp) {
    // The test bundle names the folder it carries the package in.
    fs::path zip =
        pi::os::u8path(pi::os::get_env("PI_TEST_BIN_DIR").value_or(PI_BINARY_DIR "/bin")) / "mx_driver.zip";
    ASSERT_TRUE(fs::exists(zip)) << utf8(zip);
    EXPECT_EQ(pi::main::run_elevated(places(zip)), 0);
    std::string text = log_text();
    auto at = [&](const std::string& s) { return text.find(s); };
    EXPECT_LT(at("INFO: Installer started"), at("INFO: App version: "));
    EXPECT_LT(at("INFO: App version: "), at("INFO: Found "));
    fs::path temp_root = data() / "Velmor" / "PrinterInstaller" / "Temp";
    EXPECT_LT(at("INFO: Found "), at("INFO: Cleaned up temp dir: " + utf8(fs::absolute(temp_root))));
    EXPECT_EQ(at("Cleaned up temp dir"), text.rfind("INFO: ") + 6) << "cleanup is the last record\n" << text;
    EXPECT_EQ(at("ERROR"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(data() / "Velmor" / "PrinterInstaller" / "SupportFiles"));
    EXPECT_TRUE(fs::is_empty(temp_root)) << "workspace left behind";
    EXPECT_TRUE(fs::is_empty(temp())) << "the user's temporary folder is not used";
}

TEST_F(Run, DriverFailureIsLoggedWithDetailsAndTheRunStillEndsWell) {
    fs::path zip = dir.path() / "no_such.zip";
    EXPECT_EQ(pi::main::run_elevated(places(zip)), 0);
    std::string text = log_text();
    auto error = text.find("ERROR: Error preparing drivers: ");
    ASSERT_NE(error, std::string::npos) << text;
    EXPECT_NE(text.find("Failure details:", error), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: Cleaned up temp dir: ", error), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(temp())) << "workspace left behind";
}

// The base folder comes from the system, not ours to judge; reached through a link, the workspace
// made below it is not at the path the log would name.
TEST_F(Run, AWorkspaceElsewhereThanNamedStopsStartupAfterTheLogIsOpen) {
    if (pi::os::is_windows()) GTEST_SKIP() << "Wine's links: the real exe's run shows this";
    auto p = places(dir.path() / "no_such.zip");
    fs::create_directories(dir.path() / "data_real");
    fs::create_directory_symlink(dir.path() / "data_real", data());
    EXPECT_THROW(pi::main::run_elevated(p), pi::folders::UntrustedEntry);
    EXPECT_NE(log_text().find("INFO: Installer started"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path() / "data_real" / "Velmor" / "PrinterInstaller" / "Temp"));
}

} // namespace
