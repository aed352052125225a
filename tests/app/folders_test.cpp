#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/folder_trust.h"
#include "app/folders.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::u8path;
using pi::os::utf8;

// An environment of given variables (absent ones unset), a temp folder of our choosing, no known
// folder and a clock standing at one moment.
const pi::os::LocalTime START{2026, 4, 9, 7, 8, 9, 123456};

pi::app::FolderSystem fake_system(std::map<std::string, std::string> env, fs::path temp) {
    pi::app::FolderSystem s;
    s.get_env = [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    s.temp_folder = [temp] { return temp; };
    s.local_time = [] { return START; };
    return s;
}

TEST(AppDataDir, BaseFolderRules) {
    struct Case {
        std::optional<std::string> known, program_data, local_app_data; // folder names below the test folder
        std::string expected_base;
    };
    const Case cases[] = {
        {"kf", "pd", "lad", "kf"}, // the system's name wins over the environment's
        {"", "pd", "lad", "pd"},   // the system names none
        {std::nullopt, "pd", "lad", "pd"},
        {std::nullopt, "", "lad", "lad"},
        {std::nullopt, std::nullopt, "lad", "lad"},
        {std::nullopt, "", "", "tmp"},
        {std::nullopt, std::nullopt, std::nullopt, "tmp"},
        {std::nullopt, " pd", "lad", " pd"},                     // not trimmed
        {std::nullopt, "not/yet/there", "lad", "not/yet/there"}, // created with its parents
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
        auto system = fake_system(env, dir.path() / "tmp");
        if (c.known) {
            fs::path known = u8path(value(c.known));
            system.program_data = [known] { return std::optional<fs::path>(known); };
        }
        fs::path got = pi::app::get_app_data_dir(system);
        fs::path want = dir.path() / u8path(c.expected_base) / "Velmor" / "PrinterInstaller";
        EXPECT_EQ(got, want) << "case " << i;
        EXPECT_TRUE(fs::is_directory(want)) << "case " << i;
        // Only the chosen base gets the folders.
        for (const char* other : {"kf", "pd", "lad", "tmp"}) {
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
    EXPECT_EQ(pi::test::read_file(first / "earlier.txt"), "kept");
}

TEST(AppDataDir, FileInTheWayIsNotUsed) {
    pi::test::TempDir dir;
    std::ofstream(dir.path() / "Velmor") << "not a folder";
    try {
        pi::app::get_app_data_dir(fake_system({{"ProgramData", utf8(dir.path())}}, dir.path()));
        FAIL() << "no failure";
    } catch (const pi::app::UntrustedEntry& e) {
        EXPECT_EQ(std::string(e.what()), "The folder " + utf8(dir.path() / "Velmor") +
                                             " is not used: it is not a folder. An administrator should "
                                             "look at it and remove it, then start the installer again.");
    }
    EXPECT_EQ(pi::test::read_file(dir.path() / "Velmor"), "not a folder");
}

// What the system says about folders of the tree, scripted by folder name; every folder the walk
// reaches is recorded and made, as the real call would.
struct ScriptedFolders {
    std::map<std::string, pi::os::EntryFacts> facts; // folders not named here are made new
    std::vector<std::string> reached;
    std::vector<std::string> repaired;

    void install(pi::app::FolderSystem& s) {
        s.secure_folder = [this](const fs::path& dir, const pi::app::FolderSystem::Judge& judge) {
            std::string name = utf8(dir.filename());
            reached.push_back(name);
            fs::create_directory(dir);
            auto it = facts.find(name);
            if (it == facts.end()) return pi::os::Verdict::trust;
            auto verdict = judge(it->second);
            if (verdict == pi::os::Verdict::repair) repaired.push_back(name);
            return verdict;
        };
    }
};

pi::os::EntryFacts windows_folder(std::string owner, std::vector<pi::os::AccessEntry> access) {
    pi::os::EntryFacts f;
    f.directory = true;
    f.access_lists_kept = true;
    f.owner = std::move(owner);
    f.access = std::move(access);
    return f;
}

const std::string USERS = "S-1-5-32-545";
const std::string A_USER = "S-1-5-21-1-2-3-1001";
// ProgramData's entries, which an earlier version's folders inherited: Users may add files and
// folders.
const std::vector<pi::os::AccessEntry> INHERITED_FROM_PROGRAM_DATA = {
    {true, pi::os::SYSTEM_SID, 0x1F01FF},
    {true, pi::os::ADMINISTRATORS_SID, 0x1F01FF},
    {true, USERS, 0x1200A9},
    {true, USERS, 0x116},
};

std::string file_time(const pi::os::LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

class SetupLogging : public ::testing::Test {
  protected:
    void TearDown() override { pi::log::close(); }
    fs::path app_dir() const { return dir.path() / "Velmor" / "PrinterInstaller"; }
    pi::test::TempDir dir;
    pi::app::FolderSystem system = fake_system({{"LOCALAPPDATA", utf8(dir.path())}}, dir.path());
};

TEST_F(SetupLogging, NamesTheFileByStartTimeAndWritesTheFirstTwoRecords) {
    auto [app_dir, log_file] = pi::app::setup_logging(system);

    EXPECT_EQ(app_dir, this->app_dir());
    EXPECT_TRUE(log_file.is_absolute());
    EXPECT_EQ(log_file, fs::absolute(app_dir / "Logs" / "install_20260409_070809.log"));

    pi::log::info("third");
    std::string nl = pi::os::line_end();
    std::string t = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
    std::regex expected("^" + t + "INFO: Installer started" + nl + t +
                        "INFO: App version: 2026\\.04\\.09\\.2" + nl + t + "INFO: third" + nl + "$");
    std::string text = pi::test::read_file(log_file);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SetupLogging, TheRealClockNamesTheFile) {
    system.local_time = pi::os::local_time_now;
    // Bounds rather than one value: the clock may pass a second between the readings.
    std::string before = file_time(pi::os::local_time_now());
    std::string name = utf8(pi::app::setup_logging(system).second.filename());
    std::string after = file_time(pi::os::local_time_now());
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(install_\d{8}_\d{6}\.log)"))) << name;
    EXPECT_LE(before, name.substr(8, 15));
    EXPECT_LE(name.substr(8, 15), after);
}

TEST_F(SetupLogging, SecondStartInTheSameSecondAppends) {
    auto first = pi::app::setup_logging(system).second;
    pi::log::info("first run");
    auto second = pi::app::setup_logging(system).second;
    ASSERT_EQ(first, second);
    std::string text = pi::test::read_file(first);
    auto at = [&](const std::string& s, std::size_t from = 0) { return text.find(s, from); };
    auto run1 = at("Installer started");
    auto mark = at("first run");
    auto run2 = at("Installer started", run1 + 1);
    ASSERT_NE(run2, std::string::npos) << text;
    EXPECT_LT(run1, mark);
    EXPECT_LT(mark, run2);
    EXPECT_NE(at("App version", run2), std::string::npos) << text;
}

TEST_F(SetupLogging, NextSecondStartsAFileOfItsOwn) {
    auto first = pi::app::setup_logging(system).second;
    pi::log::info("first run");
    system.local_time = [] {
        auto t = START;
        t.second += 1;
        return t;
    };
    auto second = pi::app::setup_logging(system).second;
    EXPECT_EQ(utf8(second.filename()), "install_20260409_070810.log");
    EXPECT_NE(pi::test::read_file(first).find("first run"), std::string::npos);
    EXPECT_EQ(pi::test::read_file(second).find("first run"), std::string::npos);
}

TEST_F(SetupLogging, LogsBlockedByAFileIsNotUsed) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "Logs") << "in the way";
    EXPECT_THROW(pi::app::setup_logging(system), pi::app::UntrustedEntry);
}

TEST_F(SetupLogging, WalksTheTreeDownAndStopsAtAFolderItDoesNotTrust) {
    ScriptedFolders folders;
    folders.facts["Velmor"] = windows_folder(A_USER, {{true, A_USER, 0x1F01FF}});
    folders.install(system);
    try {
        pi::app::setup_logging(system);
        FAIL() << "no failure";
    } catch (const pi::app::UntrustedEntry& e) {
        std::string what = e.what();
        EXPECT_EQ(what.find("The folder " + utf8(dir.path() / "Velmor") + " is not used: it is owned by " +
                            A_USER + ", not by Administrators or SYSTEM."),
                  0u)
            << what;
    }
    EXPECT_EQ(folders.reached, std::vector<std::string>{"Velmor"});
    EXPECT_FALSE(fs::exists(dir.path() / "Velmor" / "PrinterInstaller"));
}

TEST_F(SetupLogging, RepairsFoldersOfOursAndSaysSoAfterTheFirstTwoRecords) {
    ScriptedFolders folders;
    folders.facts["PrinterInstaller"] =
        windows_folder(pi::os::ADMINISTRATORS_SID, INHERITED_FROM_PROGRAM_DATA);
    folders.facts["Logs"] = windows_folder(pi::os::SYSTEM_SID, INHERITED_FROM_PROGRAM_DATA);
    folders.install(system);
    auto [app_dir, log_file] = pi::app::setup_logging(system);
    EXPECT_EQ(folders.reached, (std::vector<std::string>{"Velmor", "PrinterInstaller", "Logs"}));
    EXPECT_EQ(folders.repaired, (std::vector<std::string>{"PrinterInstaller", "Logs"}));

    std::string text = pi::test::read_file(log_file);
    std::string nl = pi::os::line_end();
    std::string t = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
    std::regex expected("^" + t + "INFO: Installer started" + nl + t + "INFO: App version: [0-9.]+" + nl + t +
                        "WARNING: Reset the access list of [^\r\n]*PrinterInstaller: its access list lets " +
                        USERS + " change it" + nl + t + "WARNING: Reset the access list of [^\r\n]*Logs: " +
                        "its access list lets " + USERS + " change it" + nl + "$");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    fs::path support = pi::app::create_support_dir(app_dir, system);
    EXPECT_EQ(support, app_dir / "SupportFiles");
    EXPECT_EQ(folders.reached.back(), "SupportFiles");
}

TEST_F(SetupLogging, ALogFileOfSomeoneElsesIsNotUsed) {
    struct Case {
        pi::os::EntryFacts facts;
        bool created;
        std::string problem;
    };
    auto file = [](bool reparse, std::uint32_t links, std::string owner) {
        pi::os::EntryFacts f;
        f.reparse_point = reparse;
        f.links = links;
        f.access_lists_kept = !owner.empty();
        f.owner = std::move(owner);
        return f;
    };
    pi::os::EntryFacts folder = file(false, 2, ""); // as POSIX counts a folder's names
    folder.directory = true;
    const Case cases[] = {
        {file(true, 1, ""), true, "it is a link (a junction, symbolic link or mount point)"},
        {folder, false, "it is a folder"},
        {file(false, 2, ""), false, "it has other names (hard links)"},
        {file(false, 1, A_USER), false, "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
        // Made just now: whoever the system names its owner, it is ours.
        {file(false, 1, A_USER), true, ""},
        {file(false, 1, pi::os::ADMINISTRATORS_SID), false, ""},
        {file(false, 1, pi::os::SYSTEM_SID), false, ""},
        {file(false, 1, ""), false, ""}, // no owners kept (Wine)
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        system.hold_file = [&c](const fs::path&) {
            return pi::os::HeldEntry{pi::os::EntryHold(), c.facts, c.created};
        };
        fs::path log_file = fs::absolute(app_dir() / "Logs" / "install_20260409_070809.log");
        if (c.problem.empty()) {
            EXPECT_EQ(pi::app::setup_logging(system).second, log_file) << "case " << i;
            EXPECT_NE(pi::test::read_file(log_file).find("Installer started"), std::string::npos)
                << "case " << i;
        } else {
            try {
                pi::app::setup_logging(system);
                ADD_FAILURE() << "case " << i << ": no failure";
            } catch (const pi::app::UntrustedEntry& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The log file " + utf8(log_file) + " is not used: " + c.problem +
                              ". An administrator should look at it and remove it, then "
                              "start the installer again.")
                    << "case " << i;
            }
            EXPECT_FALSE(fs::exists(log_file)) << "case " << i << ": the log opened it";
        }
        pi::log::close();
        fs::remove_all(dir.path() / "Velmor");
    }
}

// The real calls, with links planted where the tree and the log file belong. Wine shows a link
// as a plain folder, so only POSIX can show this for real.
TEST_F(SetupLogging, LinksPlantedInTheTreeAreNotFollowed) {
    if (pi::os::is_windows()) GTEST_SKIP() << "links look like plain folders under Wine";
    const fs::path elsewhere = dir.path() / "elsewhere";
    const fs::path log_name = fs::path("Logs") / "install_20260409_070809.log";
    struct Case {
        fs::path link; // below the base folder
        bool to_folder;
        std::string problem;
    };
    const std::string link = "it is a link (a junction, symbolic link or mount point)";
    const Case cases[] = {
        {"Velmor", true, link},
        {fs::path("Velmor") / "PrinterInstaller", true, link},
        {fs::path("Velmor") / "PrinterInstaller" / "Logs", true, link},
        {fs::path("Velmor") / "PrinterInstaller" / log_name, false, link},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        fs::create_directories(elsewhere);
        fs::create_directories((dir.path() / c.link).parent_path());
        if (c.to_folder)
            fs::create_directory_symlink(elsewhere, dir.path() / c.link);
        else
            fs::create_symlink(elsewhere / "target.txt", dir.path() / c.link);
        try {
            pi::app::setup_logging(system);
            ADD_FAILURE() << "case " << i << ": no failure";
        } catch (const pi::app::UntrustedEntry& e) {
            EXPECT_NE(std::string(e.what()).find(utf8(dir.path() / c.link) + " is not used: " + c.problem),
                      std::string::npos)
                << "case " << i << ": " << e.what();
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "case " << i << ": written through the link";
        fs::remove_all(dir.path() / "Velmor");
        fs::remove_all(elsewhere);
    }
}

TEST_F(SetupLogging, AHardLinkInPlaceOfTheLogFileIsNotUsed) {
    fs::create_directories(app_dir() / "Logs");
    std::ofstream(dir.path() / "precious.txt") << "precious";
    std::error_code ec;
    fs::create_hard_link(dir.path() / "precious.txt", app_dir() / "Logs" / "install_20260409_070809.log", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    EXPECT_THROW(pi::app::setup_logging(system), pi::app::UntrustedEntry);
    EXPECT_EQ(pi::test::read_file(dir.path() / "precious.txt"), "precious");
}

TEST(ResourcePath, BesideTheExecutableWhetherOrNotTheFileExists) {
    fs::path missing = pi::app::resource_path("no such file \xC3\xA9.zip");
    EXPECT_TRUE(missing.is_absolute());
    EXPECT_EQ(utf8(missing.filename()), "no such file \xC3\xA9.zip");
    fs::path folder = missing.parent_path();
    EXPECT_TRUE(fs::exists(folder / "app_tests") || fs::exists(folder / "app_tests.exe")) << utf8(folder);
}

} // namespace
