#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "folders/folder_trust.h"
#include "folders/folders.h"
#include "log/log.h"
#include "os/holds.h"
#include "os/os.h"
#include "sim/plant_link.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::u8path;
using pi::os::utf8;

// An environment of given variables (absent ones unset), a temp folder of our choosing, no known
// folder, no account names and a clock standing at one moment.
const pi::os::LocalTime START{2026, 4, 9, 7, 8, 9, 123456};

pi::folders::FolderSystem fake_system(std::map<std::string, std::string> env, fs::path temp) {
    pi::folders::FolderSystem s;
    s.get_env = [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    s.temp_folder = [temp] { return temp; };
    s.local_time = [] { return START; };
    // Windows would name the well-known accounts; these tests show SIDs unless they say otherwise.
    s.account_name = [](const std::string&) { return std::optional<std::string>(); };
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
        fs::path got = pi::folders::get_app_data_dir(system);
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
    fs::path first = pi::folders::get_app_data_dir(system);
    std::ofstream(first / "earlier.txt") << "kept";
    EXPECT_EQ(pi::folders::get_app_data_dir(system), first);
    EXPECT_EQ(pi::test::read_file(first / "earlier.txt"), "kept");
}

TEST(AppDataDir, AFileInTheWayIsMovedAsideAndAFolderMadeInItsPlace) {
    pi::test::TempDir dir;
    pi::test::write_file(dir.path() / "Velmor", "not a folder");
    fs::path got =
        pi::folders::get_app_data_dir(fake_system({{"ProgramData", utf8(dir.path())}}, dir.path()));
    EXPECT_EQ(got, dir.path() / "Velmor" / "PrinterInstaller");
    EXPECT_TRUE(fs::is_directory(got));
    EXPECT_EQ(pi::test::read_file(dir.path() / "Velmor.untrusted-20260409-070809"), "not a folder");
}

// What the system says about folders of the tree, scripted by folder name: each time a folder
// is reached it shows the next facts of its list, and once the list is used up it is made new.
// Every folder reached is recorded and made, and a move aside renames it for real, as the real
// call would (never over what is at the new name).
struct ScriptedFolders {
    std::map<std::string, std::deque<pi::os::EntryFacts>> facts;
    std::vector<std::string> reached;
    std::vector<std::string> repaired;
    std::vector<fs::path> moved_to;
    std::error_code rename_fails;                       // the rename's failure, if any
    std::map<std::string, std::error_code> cannot_make; // folders that can be neither made nor opened

    void install(pi::folders::FolderSystem& s) {
        s.secure_folder = [this](const fs::path& dir, const pi::folders::FolderSystem::Judge& judge,
                                 const fs::path& aside) {
            std::string name = utf8(dir.filename());
            reached.push_back(name);
            if (auto failure = cannot_make.find(name); failure != cannot_make.end())
                throw fs::filesystem_error("Cannot create folder", dir, failure->second);
            bool made = fs::create_directory(dir);
            auto& queue = facts[name];
            (void)made;
            if (queue.empty()) return pi::os::Verdict::trust;
            auto shown = queue.front();
            queue.pop_front();
            auto verdict = judge(shown);
            if (verdict == pi::os::Verdict::repair) repaired.push_back(name);
            if (verdict == pi::os::Verdict::move_aside) {
                if (rename_fails) throw fs::filesystem_error("Cannot move aside", dir, rename_fails);
                if (fs::exists(aside))
                    throw fs::filesystem_error("Cannot move aside", dir,
                                               std::make_error_code(std::errc::file_exists));
                fs::rename(dir, aside);
                moved_to.push_back(aside);
            }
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
    pi::folders::FolderSystem system = fake_system({{"LOCALAPPDATA", utf8(dir.path())}}, dir.path());
};

TEST_F(SetupLogging, NamesTheFileByStartTimeAndWritesTheFirstTwoRecords) {
    auto [app_dir, log_file] = pi::folders::setup_logging(system);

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
    std::string name = utf8(pi::folders::setup_logging(system).second.filename());
    std::string after = file_time(pi::os::local_time_now());
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(install_\d{8}_\d{6}\.log)"))) << name;
    EXPECT_LE(before, name.substr(8, 15));
    EXPECT_LE(name.substr(8, 15), after);
}

TEST_F(SetupLogging, SecondStartInTheSameSecondAppends) {
    auto first = pi::folders::setup_logging(system).second;
    pi::log::info("first run");
    auto second = pi::folders::setup_logging(system).second;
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
    auto first = pi::folders::setup_logging(system).second;
    pi::log::info("first run");
    system.local_time = [] {
        auto t = START;
        t.second += 1;
        return t;
    };
    auto second = pi::folders::setup_logging(system).second;
    EXPECT_EQ(utf8(second.filename()), "install_20260409_070810.log");
    EXPECT_NE(pi::test::read_file(first).find("first run"), std::string::npos);
    EXPECT_EQ(pi::test::read_file(second).find("first run"), std::string::npos);
}

// The real calls: whatever is in the way is renamed beside it with what it holds, a new entry
// takes its place, and the log says where the old one went.
TEST_F(SetupLogging, WhatIsInTheWayIsMovedAsideAndReplaced) {
    const fs::path log_name = fs::path("Logs") / "install_20260409_070809.log";
    struct Case {
        fs::path planted; // below Velmor's parent
        bool folder;      // a folder (holding a file) rather than a file
        std::string kind, problem;
    };
    const fs::path tree = fs::path("Velmor") / "PrinterInstaller";
    const Case cases[] = {
        {"Velmor", false, "folder", "it is not a folder"},
        {tree, false, "folder", "it is not a folder"},
        {tree / "Logs", false, "folder", "it is not a folder"},
        {tree / log_name, true, "log file", "it is a folder"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        fs::path planted = dir.path() / c.planted;
        fs::path aside = planted.parent_path() / (utf8(planted.filename()) + ".untrusted-20260409-070809");
        fs::create_directories(planted.parent_path());
        if (c.folder) {
            fs::create_directory(planted);
            pi::test::write_file(planted / "inside.txt", "planted");
        } else {
            pi::test::write_file(planted, "planted");
        }
        auto [app_dir, log_file] = pi::folders::setup_logging(system);
        pi::log::close();

        EXPECT_EQ(pi::test::read_file(c.folder ? aside / "inside.txt" : aside), "planted") << "case " << i;
        EXPECT_TRUE(fs::is_directory(app_dir / "Logs")) << "case " << i;
        EXPECT_TRUE(fs::is_regular_file(log_file)) << "case " << i;
        std::string text = pi::test::read_file(log_file);
        std::string warning = "WARNING: The " + c.kind + " " + utf8(planted) + " was not used: " + c.problem +
                              ". It was moved aside to " + utf8(aside) +
                              " for an administrator to look at, and a new one was made in its place.";
        EXPECT_NE(text.find(warning), std::string::npos) << "case " << i << ": " << text;
        fs::remove_all(dir.path() / "Velmor");
        fs::remove_all(dir.path() / "Velmor.untrusted-20260409-070809");
    }
}

// Windows' judgements through the fakes: what is not ours is renamed aside and replaced, the
// walk goes on below the new folder, and the log names the accounts as Windows shows them.
TEST_F(SetupLogging, FoldersNotOursAreMovedAsideAndTheWalkGoesOn) {
    const std::string ANA = "S-1-5-21-1-2-3-1002";
    pi::os::EntryFacts link = windows_folder(pi::os::ADMINISTRATORS_SID, {});
    link.reparse_point = true;
    pi::os::EntryFacts file = windows_folder(pi::os::ADMINISTRATORS_SID, {});
    file.directory = false;
    struct Case {
        std::string name;
        pi::os::EntryFacts facts;
        std::string problem;
    };
    const Case cases[] = {
        {"Velmor", windows_folder(ANA, {{true, ANA, 0x1F01FF}}),
         "it is owned by PC7\\ana, not by Administrators or SYSTEM"},
        {"Velmor", windows_folder(A_USER, {}),
         "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
        {"PrinterInstaller", link, "it is a link (a junction, symbolic link or mount point)"},
        {"Logs", file, "it is not a folder"},
    };
    system.account_name = [&](const std::string& sid) -> std::optional<std::string> {
        if (sid == ANA) return "PC7\\ana";
        return std::nullopt; // A_USER's domain cannot be reached
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ScriptedFolders folders;
        folders.facts[c.name] = {c.facts};
        folders.install(system);
        auto [app_dir, log_file] = pi::folders::setup_logging(system);
        pi::log::close();
        // The folder moved is reached once more to be made new, then the walk goes on below it.
        std::vector<std::string> walk;
        for (const char* name : {"Velmor", "PrinterInstaller", "Logs"}) {
            walk.push_back(name);
            if (c.name == name) walk.push_back(name);
        }
        EXPECT_EQ(folders.reached, walk) << "case " << i;
        ASSERT_EQ(folders.moved_to.size(), 1u) << "case " << i;
        fs::path aside = folders.moved_to[0];
        EXPECT_EQ(utf8(aside.filename()), c.name + ".untrusted-20260409-070809") << "case " << i;
        EXPECT_TRUE(fs::is_directory(aside)) << "case " << i;
        EXPECT_TRUE(fs::is_directory(aside.parent_path() / c.name)) << "case " << i << ": none in its place";

        std::string nl = pi::os::line_end();
        std::string t = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
        auto quoted = [](const std::string& text) {
            return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
        };
        std::regex expected("^" + t + "INFO: Installer started" + nl + t + "INFO: App version: [0-9.]+" + nl +
                            t +
                            quoted("WARNING: The folder " + utf8(aside.parent_path() / c.name) +
                                   " was not used: " + c.problem + ". It was moved aside to " + utf8(aside) +
                                   " for an administrator to look at, and a new one was made in its place.") +
                            nl + "$");
        std::string text = pi::test::read_file(log_file);
        EXPECT_TRUE(std::regex_match(text, expected)) << "case " << i << ": " << text;
        fs::remove_all(dir.path() / "Velmor");
        fs::remove_all(dir.path() / "Velmor.untrusted-20260409-070809");
    }
}

TEST_F(SetupLogging, SomethingThatTakesTheNameAgainIsJudgedAgainAFewTimes) {
    for (int takes = 1; takes <= pi::folders::MOVES_ASIDE + 1; ++takes) {
        ScriptedFolders folders;
        // There before the start, then taken again after each move until `takes` is used up.
        folders.facts["Velmor"].assign(static_cast<std::size_t>(takes), windows_folder(A_USER, {}));
        folders.install(system);
        std::string label = "taken " + std::to_string(takes) + " times";
        if (takes <= pi::folders::MOVES_ASIDE) {
            auto log_file = pi::folders::setup_logging(system).second;
            pi::log::close();
            EXPECT_EQ(folders.moved_to.size(), static_cast<std::size_t>(takes)) << label;
            std::string text = pi::test::read_file(log_file);
            for (const auto& aside : folders.moved_to)
                EXPECT_NE(text.find("It was moved aside to " + utf8(aside) + " "), std::string::npos)
                    << label << ": " << text;
        } else {
            try {
                pi::folders::setup_logging(system);
                ADD_FAILURE() << label << ": no failure";
            } catch (const pi::folders::UntrustedEntry& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The folder " + utf8(dir.path() / "Velmor") + " is not used: it is owned by " +
                              A_USER +
                              ", not by Administrators or SYSTEM. An administrator should look at it and "
                              "remove it, then start the installer again.")
                    << label;
            }
            EXPECT_EQ(folders.moved_to.size(), static_cast<std::size_t>(pi::folders::MOVES_ASIDE)) << label;
            EXPECT_FALSE(fs::exists(dir.path() / "Velmor" / "PrinterInstaller")) << label;
        }
        // Each move found a name of its own: the first the plain one, the later ones with
        // characters nobody could plant beforehand.
        for (std::size_t k = 0; k < folders.moved_to.size(); ++k) {
            std::string name = utf8(folders.moved_to[k].filename());
            std::regex want(k == 0 ? R"(Velmor\.untrusted-20260409-070809)"
                                   : R"(Velmor\.untrusted-20260409-070809-[a-z0-9_]{6})");
            EXPECT_TRUE(std::regex_match(name, want)) << label << ": " << name;
        }
        for (const auto& entry : fs::directory_iterator(dir.path()))
            fs::remove_all(entry.path());
    }
}

TEST_F(SetupLogging, AnAsideNameTakenBeforehandIsLeftAndAnotherDrawn) {
    ScriptedFolders folders;
    folders.facts["Velmor"] = {windows_folder(A_USER, {}), windows_folder(A_USER, {})};
    folders.install(system);
    pi::test::write_file(dir.path() / "Velmor.untrusted-20260409-070809", "planted beforehand");
    pi::folders::setup_logging(system);
    EXPECT_EQ(pi::test::read_file(dir.path() / "Velmor.untrusted-20260409-070809"), "planted beforehand");
    ASSERT_EQ(folders.moved_to.size(), 1u);
    EXPECT_TRUE(std::regex_match(utf8(folders.moved_to[0].filename()),
                                 std::regex(R"(Velmor\.untrusted-20260409-070809-[a-z0-9_]{6})")));
    EXPECT_TRUE(fs::is_directory(folders.moved_to[0]));
}

TEST_F(SetupLogging, AFailedRenameStopsStartUpWithTheReasonAndItsCause) {
    ScriptedFolders folders;
    folders.facts["PrinterInstaller"] = {windows_folder(A_USER, {})};
    folders.rename_fails = std::make_error_code(std::errc::permission_denied);
    folders.install(system);
    try {
        pi::folders::setup_logging(system);
        FAIL() << "no failure";
    } catch (const pi::folders::UntrustedEntry& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The folder " + utf8(dir.path() / "Velmor" / "PrinterInstaller") +
                      " is not used: it is owned by " + A_USER +
                      ", not by Administrators or SYSTEM. An administrator should look "
                      "at it and remove it, then start the installer again.");
        try {
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause carried";
        } catch (const fs::filesystem_error& cause) {
            EXPECT_EQ(cause.code(), std::errc::permission_denied);
        }
    }
    EXPECT_TRUE(folders.moved_to.empty());
    EXPECT_EQ(folders.reached, (std::vector<std::string>{"Velmor", "PrinterInstaller"}));
}

// A folder that can be neither made nor opened, with nothing judged or moved: start-up stops with
// the system's own failure, which names the folder and why, never an empty refusal.
TEST_F(SetupLogging, AFolderThatCannotBeMadeStopsStartUpWithTheSystemsReason) {
    const auto denied = std::make_error_code(std::errc::permission_denied);
    for (const char* name : {"Velmor", "PrinterInstaller", "Logs", "Temp"}) {
        ScriptedFolders folders;
        folders.cannot_make[name] = denied;
        folders.install(system);
        try {
            auto app_dir = pi::folders::setup_logging(system).first;
            pi::folders::create_temp_root(app_dir, system);
            ADD_FAILURE() << name << ": no failure";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), denied) << name;
            EXPECT_EQ(utf8(e.path1().filename()), name);
            EXPECT_NE(std::string(e.what()).find(denied.message()), std::string::npos)
                << name << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
        pi::log::close();
        EXPECT_EQ(folders.reached.back(), name);
        fs::remove_all(dir.path() / "Velmor");
    }
}

TEST_F(SetupLogging, RepairsFoldersOfOursAndSaysSoAfterTheFirstTwoRecords) {
    ScriptedFolders folders;
    folders.facts["PrinterInstaller"] = {
        windows_folder(pi::os::ADMINISTRATORS_SID, INHERITED_FROM_PROGRAM_DATA)};
    folders.facts["Logs"] = {windows_folder(pi::os::SYSTEM_SID, INHERITED_FROM_PROGRAM_DATA)};
    folders.facts["SupportFiles"] = {windows_folder(A_USER, {})};
    folders.install(system);
    auto [app_dir, log_file] = pi::folders::setup_logging(system);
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

    // SupportFiles comes once the log is open: its move is logged at once.
    fs::path support = pi::folders::create_support_dir(app_dir, system);
    EXPECT_EQ(support, app_dir / "SupportFiles");
    EXPECT_EQ(folders.reached.back(), "SupportFiles");
    EXPECT_TRUE(fs::is_directory(app_dir / "SupportFiles.untrusted-20260409-070809"));
    EXPECT_NE(pi::test::read_file(log_file).find("WARNING: The folder " + utf8(support) +
                                                 " was not used: it is owned by " + A_USER +
                                                 ", not by Administrators or SYSTEM. It was moved aside to " +
                                                 utf8(app_dir / "SupportFiles.untrusted-20260409-070809")),
              std::string::npos);
}

// What is at the log file's name, scripted: the first opening finds `facts`, every later one
// makes the file new. A move aside is recorded.
struct ScriptedLogName {
    std::deque<pi::os::HeldEntry> found;
    std::vector<fs::path> moved_to;
    std::function<bool()> move = [] { return true; }; // false: the name held something else by then

    void install(pi::folders::FolderSystem& s) {
        s.hold_file = [this](const fs::path&) {
            if (found.empty()) return pi::os::HeldEntry{pi::os::EntryHold(), pi::os::EntryFacts{}, true};
            auto held = std::move(found.front());
            found.pop_front();
            return held;
        };
        s.move_aside = [this](pi::os::EntryHold&, const fs::path&, const fs::path& aside) {
            if (!move()) return false;
            moved_to.push_back(aside);
            return true;
        };
    }
};

pi::os::EntryFacts log_name_facts(bool reparse, std::uint32_t links, std::string owner) {
    pi::os::EntryFacts f;
    f.reparse_point = reparse;
    f.links = links;
    f.access_lists_kept = !owner.empty();
    f.owner = std::move(owner);
    return f;
}

TEST_F(SetupLogging, ALogFileNameTakenBySomethingNotOursIsMovedAside) {
    struct Case {
        pi::os::EntryFacts facts;
        bool created;
        std::string problem; // "" when the file is used as it is
    };
    pi::os::EntryFacts folder = log_name_facts(false, 2, ""); // as POSIX counts a folder's names
    folder.directory = true;
    const Case cases[] = {
        {log_name_facts(true, 1, ""), true, "it is a link (a junction, symbolic link or mount point)"},
        {folder, false, "it is a folder"},
        {log_name_facts(false, 2, ""), false, "it has other names (hard links)"},
        {log_name_facts(false, 1, A_USER), false,
         "it is owned by " + A_USER + ", not by Administrators or SYSTEM"},
        // Made just now: whoever the system names its owner, it is ours.
        {log_name_facts(false, 1, A_USER), true, ""},
        {log_name_facts(false, 1, pi::os::ADMINISTRATORS_SID), false, ""},
        {log_name_facts(false, 1, pi::os::SYSTEM_SID), false, ""},
        {log_name_facts(false, 1, ""), false, ""}, // no owners kept (Wine)
    };
    const fs::path log_file = fs::absolute(app_dir() / "Logs" / "install_20260409_070809.log");
    const fs::path aside =
        fs::absolute(app_dir() / "Logs" / "install_20260409_070809.log.untrusted-20260409-070809");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ScriptedLogName name;
        name.found.push_back({pi::os::EntryHold(), c.facts, c.created});
        name.install(system);
        EXPECT_EQ(pi::folders::setup_logging(system).second, log_file) << "case " << i;
        pi::log::close();
        std::string text = pi::test::read_file(log_file);
        EXPECT_NE(text.find("Installer started"), std::string::npos) << "case " << i;
        if (c.problem.empty()) {
            EXPECT_TRUE(name.moved_to.empty()) << "case " << i;
            EXPECT_EQ(text.find("WARNING"), std::string::npos) << "case " << i << ": " << text;
        } else {
            EXPECT_EQ(name.moved_to, std::vector<fs::path>{aside}) << "case " << i;
            EXPECT_NE(text.find("WARNING: The log file " + utf8(log_file) + " was not used: " + c.problem +
                                ". It was moved aside to " + utf8(aside) + " for an administrator"),
                      std::string::npos)
                << "case " << i << ": " << text;
        }
        fs::remove_all(dir.path() / "Velmor");
    }
}

TEST_F(SetupLogging, ALogFileNameThatCannotBeClearedStopsStartUp) {
    const fs::path log_file = fs::absolute(app_dir() / "Logs" / "install_20260409_070809.log");
    const std::string refusal = "The log file " + utf8(log_file) + " is not used: it is owned by " + A_USER +
                                ", not by Administrators or SYSTEM. An administrator should look at it and "
                                "remove it, then start the installer again.";
    auto foreign = [] {
        return pi::os::HeldEntry{pi::os::EntryHold(), log_name_facts(false, 1, A_USER), false};
    };
    struct Case {
        const char* what;
        int found;                  // openings that find a file of someone else's
        std::function<bool()> move; // the move aside
        std::size_t moves;          // moves that renamed something
    };
    int calls = 0;
    const Case cases[] = {
        {"the rename fails", 1,
         []() -> bool {
             throw fs::filesystem_error("Cannot move aside",
                                        std::make_error_code(std::errc::permission_denied));
         },
         0},
        {"taken again after every move", pi::folders::MOVES_ASIDE + 1, [] { return true; },
         pi::folders::MOVES_ASIDE},
        {"something else at the name each time it is moved", pi::folders::MOVES_ASIDE + 1,
         [] { return false; }, 0},
    };
    for (const Case& c : cases) {
        ScriptedLogName name;
        for (int k = 0; k < c.found; ++k)
            name.found.push_back(foreign());
        name.move = [&] {
            ++calls;
            return c.move();
        };
        name.install(system);
        try {
            pi::folders::setup_logging(system);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const pi::folders::UntrustedEntry& e) {
            EXPECT_EQ(std::string(e.what()), refusal) << c.what;
        }
        EXPECT_EQ(name.moved_to.size(), c.moves) << c.what;
        EXPECT_FALSE(fs::exists(log_file)) << c.what << ": the log opened it";
        pi::log::close();
        fs::remove_all(dir.path() / "Velmor");
    }
    EXPECT_EQ(calls, 1 + 2 * pi::folders::MOVES_ASIDE);
}

// A move aside that renamed nothing (the name held something else by then) is no move to tell of:
// what is there now is judged in turn, and the log says nothing of a move.
TEST_F(SetupLogging, AMoveThatRenamedNothingIsNotLoggedAsOne) {
    ScriptedLogName name;
    name.found.push_back({pi::os::EntryHold(), log_name_facts(false, 1, A_USER), false});
    name.move = [] { return false; };
    name.install(system);
    auto log_file = pi::folders::setup_logging(system).second;
    pi::log::close();
    std::string text = pi::test::read_file(log_file);
    EXPECT_NE(text.find("Installer started"), std::string::npos) << text;
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
}

// The real calls, with links planted where the tree and the log file belong: each link itself
// is moved aside, never what it leads to. Wine shows a link as a plain folder, so only POSIX can
// show this for real.
TEST_F(SetupLogging, LinksPlantedInTheTreeAreMovedAsideNotFollowed) {
    if (pi::os::is_windows()) GTEST_SKIP() << "links look like plain folders under Wine";
    const fs::path elsewhere = dir.path() / "elsewhere";
    const fs::path log_name = fs::path("Logs") / "install_20260409_070809.log";
    struct Case {
        fs::path link; // below the base folder
        bool to_folder;
    };
    const Case cases[] = {
        {"Velmor", true},
        {fs::path("Velmor") / "PrinterInstaller", true},
        {fs::path("Velmor") / "PrinterInstaller" / "Logs", true},
        {fs::path("Velmor") / "PrinterInstaller" / log_name, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path link = dir.path() / c.link;
        const fs::path aside = link.parent_path() / (utf8(link.filename()) + ".untrusted-20260409-070809");
        fs::create_directories(elsewhere);
        fs::create_directories(link.parent_path());
        if (c.to_folder)
            fs::create_directory_symlink(elsewhere, link);
        else
            fs::create_symlink(elsewhere / "target.txt", link);
        auto log_file = pi::folders::setup_logging(system).second;
        pi::log::close();
        EXPECT_TRUE(fs::is_symlink(aside)) << "case " << i;
        EXPECT_EQ(fs::read_symlink(aside), c.to_folder ? elsewhere : elsewhere / "target.txt")
            << "case " << i;
        EXPECT_FALSE(fs::is_symlink(link)) << "case " << i;
        EXPECT_NE(pi::test::read_file(log_file).find(utf8(link) + " was not used: it is a link"),
                  std::string::npos)
            << "case " << i;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "case " << i << ": written through the link";
        fs::remove_all(dir.path() / "Velmor");
        fs::remove(dir.path() / "Velmor.untrusted-20260409-070809");
        fs::remove_all(elsewhere);
    }
}

TEST_F(SetupLogging, AHardLinkInPlaceOfTheLogFileIsMovedAsideAndNotWritten) {
    fs::create_directories(app_dir() / "Logs");
    pi::test::write_file(dir.path() / "precious.txt", "precious");
    std::error_code ec;
    const fs::path log_name = app_dir() / "Logs" / "install_20260409_070809.log";
    fs::create_hard_link(dir.path() / "precious.txt", log_name, ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    auto log_file = pi::folders::setup_logging(system).second;
    pi::log::info("not for precious.txt");
    pi::log::close();
    EXPECT_EQ(pi::test::read_file(dir.path() / "precious.txt"), "precious");
    EXPECT_EQ(
        pi::test::read_file(app_dir() / "Logs" / "install_20260409_070809.log.untrusted-20260409-070809"),
        "precious");
    EXPECT_NE(pi::test::read_file(log_file).find("not for precious.txt"), std::string::npos);
}

TEST(ResourcePath, BesideTheExecutableWhetherOrNotTheFileExists) {
    fs::path missing = pi::folders::resource_path("no such file \xC3\xA9.zip");
    EXPECT_TRUE(missing.is_absolute());
    EXPECT_EQ(utf8(missing.filename()), "no such file \xC3\xA9.zip");
    fs::path folder = missing.parent_path();
    EXPECT_TRUE(fs::exists(folder / "folders_tests") || fs::exists(folder / "folders_tests.exe"))
        << utf8(folder);
}

// Each folder of the tree, swapped for a link to a folder elsewhere right after its judgement (a
// racer between check and use): the hold taken then shows it, start-up ends, and nothing is
// written where the link leads.
TEST(FolderHolds, AFolderSwappedAfterItsJudgementIsNotUsed) {
    for (const char* swapped : {"Velmor", "PrinterInstaller", "Logs", "SupportFiles", "Temp"}) {
        pi::test::TempDir dir;
        const fs::path elsewhere = dir.path() / "elsewhere";
        fs::create_directory(elsewhere);
        auto system = fake_system({{"LOCALAPPDATA", utf8(dir.path() / "base")}}, dir.path());
        bool planted = false;
        system.secure_folder = [&](const fs::path& d, const pi::folders::FolderSystem::Judge& judge,
                                   const fs::path& aside) {
            auto verdict = pi::os::secure_folder(d, judge, aside);
            if (d.filename() == swapped && !planted) {
                fs::rename(d, dir.path() / "moved");
                planted = pi::winsim::plant_link(d, elsewhere);
            }
            return verdict;
        };
        pi::folders::FolderHolds holds;
        try {
            auto [app_dir, log_file] = pi::folders::setup_logging(system, &holds);
            pi::folders::create_support_dir(app_dir, system, &holds);
            pi::folders::create_temp_root(app_dir, system, &holds);
            ADD_FAILURE() << swapped << " was used";
        } catch (const pi::folders::UntrustedEntry& e) {
            EXPECT_NE(std::string(e.what()).find(utf8(dir.path() / "base")), std::string::npos)
                << swapped << ": " << e.what();
        }
        pi::log::close();
        EXPECT_TRUE(planted) << swapped;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << swapped;
        holds.clear();
        for (const auto& p : fs::recursive_directory_iterator(dir.path() / "base"))
            if (p.path().filename() == swapped) pi::winsim::remove_planted_link(p.path());
    }
}

// Once held, no folder of the tree can be renamed until the program lets go (Windows' sharing
// rules: POSIX has none to show).
TEST(FolderHolds, HeldFoldersCannotBeMoved) {
    if (!pi::os::is_windows()) GTEST_SKIP() << "POSIX keeps no holds";
    pi::test::TempDir dir;
    auto system = fake_system({{"LOCALAPPDATA", utf8(dir.path())}}, dir.path());
    pi::folders::FolderHolds holds;
    auto [app_dir, log_file] = pi::folders::setup_logging(system, &holds);
    pi::log::close();
    pi::folders::create_support_dir(app_dir, system, &holds);
    pi::folders::create_temp_root(app_dir, system, &holds);
    ASSERT_EQ(holds.size(), 5u);
    for (const fs::path& d :
         {app_dir.parent_path(), app_dir, app_dir / "Logs", app_dir / "SupportFiles", app_dir / "Temp"}) {
        std::error_code ec;
        fs::rename(d, dir.path() / "moved", ec);
        EXPECT_TRUE(ec) << utf8(d) << " was moved";
    }
    holds.clear();
    std::error_code ec;
    fs::rename(app_dir / "Temp", dir.path() / "moved", ec);
    EXPECT_FALSE(ec) << "let go, a folder can move again: " << ec.message();
}

} // namespace
