// The real calls behind the application data folders and the workspace hold. Owners and access
// lists are judged by portable code with fakes (tests/app); here is what the system reports.
#include <gtest/gtest.h>

#include <fstream>

#include "os/os.h"
#include "os/secure_folder.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::EntryFacts;
using pi::os::Verdict;

TEST(SecureFolder, MakesWhatIsMissingAndShowsWhatExistsToTheJudge) {
    pi::test::TempDir dir;
    std::vector<EntryFacts> shown;
    auto judge_says = [&](Verdict v) {
        return [&shown, v](const EntryFacts& f) {
            shown.push_back(f);
            return v;
        };
    };
    fs::path folder = dir.path() / "Velmor";
    EXPECT_EQ(pi::os::secure_folder(folder, judge_says(Verdict::refuse)), Verdict::trust);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(shown.empty()) << "a folder just made needs no judge";

    for (Verdict v : {Verdict::trust, Verdict::repair, Verdict::refuse})
        EXPECT_EQ(pi::os::secure_folder(folder, judge_says(v)), v);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].directory);
    EXPECT_FALSE(shown[0].reparse_point);
    EXPECT_TRUE(fs::is_directory(folder)) << "still there after its repair";

    std::ofstream(dir.path() / "file") << "x";
    pi::os::secure_folder(dir.path() / "file", judge_says(Verdict::refuse));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_FALSE(shown[3].directory);

    EXPECT_THROW(pi::os::secure_folder(dir.path() / "missing" / "Velmor", judge_says(Verdict::trust)),
                 fs::filesystem_error);
}

TEST(HoldFile, CreatesOrOpensAndKeepsTheNameInPlace) {
    pi::test::TempDir dir;
    fs::path file = dir.path() / "install.log";
    {
        auto first = pi::os::hold_file(file);
        EXPECT_TRUE(first.hold);
        EXPECT_TRUE(first.created);
        EXPECT_EQ(first.facts.links, 1u);
        EXPECT_FALSE(first.facts.directory || first.facts.reparse_point);
    }
    auto again = pi::os::hold_file(file);
    EXPECT_FALSE(again.created);
    if (pi::os::is_windows()) {
        std::error_code ec;
        fs::rename(file, dir.path() / "moved.log", ec);
        EXPECT_TRUE(ec) << "renamed while held";
        again.hold.reset();
        fs::rename(file, dir.path() / "moved.log", ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

TEST(HoldFile, ALinkIsSeenNotFollowed) {
    if (pi::os::is_windows()) GTEST_SKIP() << "links look like plain entries under Wine";
    pi::test::TempDir dir;
    fs::create_symlink(dir.path() / "target.txt", dir.path() / "install.log");
    auto held = pi::os::hold_file(dir.path() / "install.log");
    EXPECT_TRUE(held.facts.reparse_point);
    EXPECT_FALSE(fs::exists(dir.path() / "target.txt"));
}

TEST(HoldFolder, NeedsAFolderThatExists) {
    pi::test::TempDir dir;
    EXPECT_TRUE(pi::os::hold_folder(dir.path()));
    EXPECT_THROW(pi::os::hold_folder(dir.path() / "missing"), fs::filesystem_error);
}

TEST(ProgramDataFolder, NamedByTheSystemOnWindowsOnly) {
    auto folder = pi::os::program_data_folder();
    if (!pi::os::is_windows()) {
        EXPECT_FALSE(folder);
        return;
    }
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << pi::os::utf8(*folder);
    EXPECT_TRUE(fs::is_directory(*folder)) << pi::os::utf8(*folder);
}

} // namespace
