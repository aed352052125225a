#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/folders.h"
#include "app/log.h"
#include "os/os.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::u8path;
using pi::os::utf8;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An environment of given variables (absent ones unset) and a temp folder of our choosing.
pi::app::FolderSystem fake_system(std::map<std::string, std::string> env, fs::path temp) {
    return {[env](const std::string& name) -> std::optional<std::string> {
                auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            [temp] { return temp; }};
}

TEST(AppDataDir, BaseFolderRules) {
    struct Case {
        std::optional<std::string> program_data, local_app_data; // folder names below the test folder
        std::string expected_base;
    };
    const Case cases[] = {
        {"pd", "lad", "pd"},
        {"", "lad", "lad"},
        {std::nullopt, "lad", "lad"},
        {"", "", "tmp"},
        {std::nullopt, std::nullopt, "tmp"},
        {" pd", "lad", " pd"},                     // not trimmed
        {"not/yet/there", "lad", "not/yet/there"}, // created with its parents
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        pi::test::TempDir dir;
        fs::create_directory(dir.path() / "tmp");
        std::map<std::string, std::string> env;
        auto value = [&](const std::optional<std::string>& name) {
            return name->empty() ? std::string() : utf8(dir.path() / u8path(*name));
        };
        if (c.program_data) env["ProgramData"] = value(c.program_data);
        if (c.local_app_data) env["LOCALAPPDATA"] = value(c.local_app_data);
        fs::path got = pi::app::get_app_data_dir(fake_system(env, dir.path() / "tmp"));
        fs::path want = dir.path() / u8path(c.expected_base) / "Velmor" / "PrinterInstaller";
        EXPECT_EQ(got, want) << "case " << i;
        EXPECT_TRUE(fs::is_directory(want)) << "case " << i;
        // Only the chosen base gets the folders.
        for (const char* other : {"pd", "lad", "tmp"}) {
            if (c.expected_base != other) {
                EXPECT_FALSE(fs::exists(dir.path() / other / "Velmor")) << "case " << i;
            }
        }
    }
}

TEST(AppDataDir, ExistingFolderIsFineAndKeptAsItIs) {
    pi::test::TempDir dir;
    auto system = fake_system({{"ProgramData", utf8(dir.path())}}, dir.path());
    fs::path first = pi::app::get_app_data_dir(system);
    std::ofstream(first / "earlier.txt") << "kept";
    EXPECT_EQ(pi::app::get_app_data_dir(system), first);
    EXPECT_EQ(read_all(first / "earlier.txt"), "kept");
}

TEST(AppDataDir, FileInTheWayFails) {
    pi::test::TempDir dir;
    std::ofstream(dir.path() / "Velmor") << "not a folder";
    EXPECT_THROW(pi::app::get_app_data_dir(fake_system({{"ProgramData", utf8(dir.path())}}, dir.path())),
                 fs::filesystem_error);
}

std::string file_time(const pi::os::LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

class SetupLogging : public ::testing::Test {
  protected:
    void TearDown() override { pi::log::close(); }
    pi::test::TempDir dir;
    pi::app::FolderSystem system = fake_system({{"LOCALAPPDATA", utf8(dir.path())}}, dir.path());
};

TEST_F(SetupLogging, NamesTheFileByStartTimeAndWritesTheFirstTwoRecords) {
    std::string before = file_time(pi::os::local_time_now());
    auto [app_dir, log_file] = pi::app::setup_logging(system);
    std::string after = file_time(pi::os::local_time_now());

    EXPECT_EQ(app_dir, dir.path() / "Velmor" / "PrinterInstaller");
    EXPECT_TRUE(log_file.is_absolute());
    EXPECT_EQ(log_file.parent_path(), app_dir / "Logs");
    std::string name = utf8(log_file.filename());
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(install_\d{8}_\d{6}\.log)"))) << name;
    std::string stamp = name.substr(8, 15);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);

    pi::log::info("third");
    std::string nl = pi::os::line_end();
    std::string t = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
    std::regex expected("^" + t + "INFO: Installer started" + nl + t +
                        "INFO: App version: 2026\\.04\\.09\\.2" + nl + t + "INFO: third" + nl + "$");
    std::string text = read_all(log_file);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SetupLogging, SecondStartInTheSameSecondAppends) {
    // Retried when the two starts straddle a second boundary.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto first = pi::app::setup_logging(system).second;
        pi::log::info("first run");
        auto second = pi::app::setup_logging(system).second;
        if (first != second) continue;
        std::string text = read_all(first);
        auto at = [&](const std::string& s, std::size_t from = 0) { return text.find(s, from); };
        auto run1 = at("Installer started");
        auto mark = at("first run");
        auto run2 = at("Installer started", run1 + 1);
        ASSERT_NE(run2, std::string::npos) << text;
        EXPECT_LT(run1, mark);
        EXPECT_LT(mark, run2);
        EXPECT_NE(at("App version", run2), std::string::npos) << text;
        return;
    }
    FAIL() << "no two starts within one second";
}

TEST_F(SetupLogging, LogsBlockedByAFileFails) {
    fs::create_directories(dir.path() / "Velmor" / "PrinterInstaller");
    std::ofstream(dir.path() / "Velmor" / "PrinterInstaller" / "Logs") << "in the way";
    EXPECT_THROW(pi::app::setup_logging(system), fs::filesystem_error);
}

TEST(ResourcePath, BesideTheExecutableWhetherOrNotTheFileExists) {
    fs::path missing = pi::app::resource_path("no such file \xC3\xA9.zip");
    EXPECT_TRUE(missing.is_absolute());
    EXPECT_EQ(utf8(missing.filename()), "no such file \xC3\xA9.zip");
    fs::path folder = missing.parent_path();
    EXPECT_TRUE(fs::exists(folder / "app_tests") || fs::exists(folder / "app_tests.exe")) << utf8(folder);
}

} // namespace
