// The real calls behind the application data folders and the workspace hold. Owners and access
// lists are judged by portable code with fakes (tests/folders); here is what the system reports.
#include <gtest/gtest.h>

#include <fstream>

#include "os/os.h"
#include "os/secure_folder.h"
#include "test_support/files.h"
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
    fs::path aside = dir.path() / "Velmor.aside";
    EXPECT_EQ(pi::os::secure_folder(folder, judge_says(Verdict::move_aside), aside), Verdict::trust);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(shown.empty()) << "a folder just made needs no judge";

    for (Verdict v : {Verdict::trust, Verdict::repair})
        EXPECT_EQ(pi::os::secure_folder(folder, judge_says(v), aside), v);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].directory);
    EXPECT_FALSE(shown[0].reparse_point);
    EXPECT_TRUE(fs::is_directory(folder)) << "still there after its repair";
    EXPECT_FALSE(fs::exists(aside));

    EXPECT_THROW(pi::os::secure_folder(dir.path() / "missing" / "Velmor", judge_says(Verdict::trust), aside),
                 fs::filesystem_error);
}

TEST(SecureFolder, MovesAsideWhatTheJudgeDoesNotTrustAndNeverOverWhatIsThere) {
    pi::test::TempDir dir;
    std::vector<EntryFacts> shown;
    auto move = [&](const EntryFacts& f) {
        shown.push_back(f);
        return Verdict::move_aside;
    };
    const fs::path folder = dir.path() / "Velmor", file = dir.path() / "Logs";
    fs::create_directory(folder);
    pi::test::write_file(folder / "planted.txt", "inside");
    pi::test::write_file(file, "a file");

    EXPECT_EQ(pi::os::secure_folder(folder, move, dir.path() / "Velmor.aside"), Verdict::move_aside);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made in its place";
    EXPECT_EQ(pi::test::read_file(dir.path() / "Velmor.aside" / "planted.txt"), "inside");

    // The name to move to is taken: nothing is replaced, nothing moved.
    pi::test::write_file(dir.path() / "Logs.aside", "taken");
    try {
        pi::os::secure_folder(file, move, dir.path() / "Logs.aside");
        ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
    }
    EXPECT_EQ(pi::test::read_file(dir.path() / "Logs.aside"), "taken");
    EXPECT_EQ(pi::test::read_file(file), "a file");

    EXPECT_EQ(pi::os::secure_folder(file, move, dir.path() / "Logs.aside2"), Verdict::move_aside);
    EXPECT_EQ(pi::test::read_file(dir.path() / "Logs.aside2"), "a file");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].directory);
    EXPECT_FALSE(shown[1].directory);
}

TEST(MoveAside, RenamesTheHeldFileOnlyWhileItIsAtItsName) {
    pi::test::TempDir dir;
    const fs::path file = dir.path() / "install.log", aside = dir.path() / "install.log.aside";
    pi::test::write_file(file, "planted");
    auto held = pi::os::hold_file(file);
    EXPECT_TRUE(pi::os::move_aside(held.hold, file, aside));
    EXPECT_FALSE(held.hold) << "let go";
    EXPECT_EQ(pi::test::read_file(aside), "planted");
    EXPECT_FALSE(fs::exists(file));

    // A name taken is never replaced.
    auto again = pi::os::hold_file(file);
    try {
        pi::os::move_aside(again.hold, file, aside);
        ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
    }
    EXPECT_EQ(pi::test::read_file(aside), "planted");
    EXPECT_TRUE(fs::exists(file));
}

// Once the hold is let go another file takes the name (the held one is moved, so that its
// identity cannot pass to the new one): the new one stays where it is.
TEST(MoveAside, AnotherFileAtTheNameByThenIsLeftAlone) {
    pi::test::TempDir dir;
    const fs::path file = dir.path() / "install.log", aside = dir.path() / "install.log.aside";
    pi::test::write_file(file, "held");
    auto held = pi::os::hold_file(file);
    bool swapped = false;
    EXPECT_FALSE(pi::os::move_aside(held.hold, file, aside, [&] {
        fs::rename(file, dir.path() / "moved.log");
        pi::test::write_file(file, "another");
        swapped = true;
    }));
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(pi::test::read_file(file), "another");
}

TEST(AccountName, AsWindowsShowsItOrNone) {
    if (!pi::os::is_windows()) {
        EXPECT_FALSE(pi::os::account_name(pi::os::ADMINISTRATORS_SID));
        return;
    }
    EXPECT_EQ(pi::os::account_name(pi::os::ADMINISTRATORS_SID), "BUILTIN\\Administrators");
    EXPECT_EQ(pi::os::account_name("S-1-1-0"), "Everyone");
    EXPECT_FALSE(pi::os::account_name("S-1-5-21-1-2-3-1001"));
    EXPECT_FALSE(pi::os::account_name("not a SID"));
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
