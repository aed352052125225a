// The real calls behind the application data folders, the log file's hold and the workspace:
// owners and access lists are judged by portable code with fakes (tests/folders); here is what
// the system reports, and how the program's own trees are held and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "os/holds.h"
#include "os/os.h"
#include "sim/plant_link.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::EntryFacts;
using pi::os::Verdict;
using pi::test::read_file;
using pi::test::write_file;

// Looks at the name itself through symlink_status, so a link whose target is gone still counts as
// there, where fs::exists(p) would follow it and say no. The error code goes unread: a status that
// cannot be had counts as not there.
bool there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Takes one name through two states, missing and existing, and then a name below a missing parent.
// The judge records the facts it is given, so the test can tell whether secure_folder asked at all
// and what it showed.
TEST(SecureFolder, MakesWhatIsMissingAndShowsWhatExistsToTheJudge) {
    pi::test::TempDir dir;
    std::vector<EntryFacts> shown;
    // Builds a judge with a fixed verdict. The inner lambda takes shown by reference, as all the
    // judges add to one list, but v by value: v is a parameter of the outer lambda and is gone by
    // the time the judge runs.
    auto judge_says = [&](Verdict v) {
        return [&shown, v](const EntryFacts& f) {
            shown.push_back(f);
            return v;
        };
    };
    fs::path folder = dir.path() / "Velmor";
    fs::path aside = dir.path() / "Velmor.aside";
    // The judge would answer move_aside, yet the result is trust: the folder is missing, so it is
    // made and the judge is not asked.
    EXPECT_EQ(pi::os::secure_folder(folder, judge_says(Verdict::move_aside), aside), Verdict::trust);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(shown.empty()) << "a folder just made needs no judge";

    // The folder exists from here on, so each call shows it to the judge once and returns the
    // verdict: two verdicts, two entries in shown.
    for (Verdict v : {Verdict::trust, Verdict::repair})
        EXPECT_EQ(pi::os::secure_folder(folder, judge_says(v), aside), v);
    // An ASSERT, as the lines below index shown and would read past its end if the judge had not
    // been called.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].directory);
    EXPECT_FALSE(shown[0].reparse_point);
    EXPECT_TRUE(fs::is_directory(folder)) << "still there after its repair";
    EXPECT_FALSE(fs::exists(aside));

    // Only the last folder of a path is made. Here its parent is missing too, so the call throws,
    // even with a judge that would trust anything.
    EXPECT_THROW(pi::os::secure_folder(dir.path() / "missing" / "Velmor", judge_says(Verdict::trust), aside),
                 fs::filesystem_error);
}

// The judge is called three times, in this order: for the folder, for the file when the aside name
// is taken, and for the same file when the name is free.
TEST(SecureFolder, MovesAsideWhatTheJudgeDoesNotTrustAndNeverOverWhatIsThere) {
    pi::test::TempDir dir;
    std::vector<EntryFacts> shown;
    auto move = [&](const EntryFacts& f) {
        shown.push_back(f);
        return Verdict::move_aside;
    };
    const fs::path folder = dir.path() / "Velmor", file = dir.path() / "Logs";
    fs::create_directory(folder);
    // The file inside shows that the folder is moved whole, contents included, rather than emptied
    // or made anew under the other name.
    pi::test::write_file(folder / "planted.txt", "inside");
    pi::test::write_file(file, "a file");

    EXPECT_EQ(pi::os::secure_folder(folder, move, dir.path() / "Velmor.aside"), Verdict::move_aside);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made in its place";
    EXPECT_EQ(pi::test::read_file(dir.path() / "Velmor.aside" / "planted.txt"), "inside");

    // The name to move to is taken: nothing is replaced, nothing moved.
    pi::test::write_file(dir.path() / "Logs.aside", "taken");
    // A try block rather than EXPECT_THROW, because the error code matters as well: file_exists
    // tells a taken name from other failures to move.
    try {
        pi::os::secure_folder(file, move, dir.path() / "Logs.aside");
        ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
    }
    EXPECT_EQ(pi::test::read_file(dir.path() / "Logs.aside"), "taken");
    EXPECT_EQ(pi::test::read_file(file), "a file");

    // The same file moves once the name is free, so the failed attempt left it as it was.
    EXPECT_EQ(pi::os::secure_folder(file, move, dir.path() / "Logs.aside2"), Verdict::move_aside);
    EXPECT_EQ(pi::test::read_file(dir.path() / "Logs.aside2"), "a file");
    // The attempt that threw counts too, as the judge is asked before the move is tried: shown[0]
    // is the folder, shown[1] the file of the failed attempt.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].directory);
    EXPECT_FALSE(shown[1].directory);
}

TEST(MoveAside, RenamesTheHeldFileOnlyWhileItIsAtItsName) {
    pi::test::TempDir dir;
    const fs::path file = dir.path() / "install.log", aside = dir.path() / "install.log.aside";
    pi::test::write_file(file, "planted");
    // The file exists already, so hold_file opens it and leaves its content alone; "planted" is
    // read back from the aside name below.
    auto held = pi::os::hold_file(file);
    EXPECT_TRUE(pi::os::move_aside(held.hold, file, aside));
    EXPECT_FALSE(held.hold) << "let go";
    EXPECT_EQ(pi::test::read_file(aside), "planted");
    EXPECT_FALSE(fs::exists(file));

    // A name taken is never replaced.
    auto again = pi::os::hold_file(file);
    // The first file was moved away, so the hold_file call above made a new one at the name. Its
    // move now meets the first file at the aside name and has to fail with both left in place.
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
    // The callback runs after the hold is let go and before the move, the gap in which the name
    // can come to mean another file. The swap is reported by returning false, not by throwing.
    EXPECT_FALSE(pi::os::move_aside(held.hold, file, aside, [&] {
        fs::rename(file, dir.path() / "moved.log");
        pi::test::write_file(file, "another");
        swapped = true;
    }));
    // Proves that the callback ran, so that the false above comes from the swap and not from an
    // earlier refusal.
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
    // A well-formed SID that belongs to no account, then text that is no SID at all: both give no
    // name instead of an error.
    EXPECT_FALSE(pi::os::account_name("S-1-5-21-1-2-3-1001"));
    EXPECT_FALSE(pi::os::account_name("not a SID"));
}

TEST(HoldFile, CreatesOrOpensAndKeepsTheNameInPlace) {
    pi::test::TempDir dir;
    fs::path file = dir.path() / "install.log";
    {
        // The block ends the first hold before the file is opened again, so only the second hold
        // is in play when the rename is tried.
        auto first = pi::os::hold_file(file);
        EXPECT_TRUE(first.hold);
        EXPECT_TRUE(first.created);
        // One link means this name is the file's only one; a second hard link would make it two.
        EXPECT_EQ(first.facts.links, 1u);
        EXPECT_FALSE(first.facts.directory || first.facts.reparse_point);
    }
    auto again = pi::os::hold_file(file);
    EXPECT_FALSE(again.created);
    if (pi::os::is_windows()) {
        std::error_code ec;
        fs::rename(file, dir.path() / "moved.log", ec);
        EXPECT_TRUE(ec) << "renamed while held";
        // The rename that just failed is tried again with nothing changed but the hold, which
        // shows that the hold was what kept the name in place.
        again.hold.reset();
        fs::rename(file, dir.path() / "moved.log", ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

TEST(HoldFile, ALinkIsSeenNotFollowed) {
    if (pi::os::is_windows()) GTEST_SKIP() << "links look like plain entries under Wine";
    pi::test::TempDir dir;
    // The target is left missing on purpose. hold_file creates what is missing, so if it followed
    // the link, target.txt would appear and the last check would find it.
    fs::create_symlink(dir.path() / "target.txt", dir.path() / "install.log");
    auto held = pi::os::hold_file(dir.path() / "install.log");
    EXPECT_TRUE(held.facts.reparse_point);
    EXPECT_FALSE(fs::exists(dir.path() / "target.txt"));
}

TEST(HoldFolder, NeedsAFolderThatExists) {
    pi::test::TempDir dir;
    EXPECT_TRUE(pi::os::hold_folder(dir.path()));
    // Unlike hold_file, hold_folder creates nothing: a missing name is an error.
    EXPECT_THROW(pi::os::hold_folder(dir.path() / "missing"), fs::filesystem_error);
}

TEST(HeldFolder, IsMadeNewAndShowsWhereItIs) {
    pi::test::TempDir temp;
    fs::path dir = temp.path() / "work";
    pi::os::EntryHold hold = pi::os::create_held_folder(dir);
    ASSERT_TRUE(hold);
    auto seen = pi::os::examine_held(hold, dir);
    EXPECT_TRUE(seen.facts.directory);
    EXPECT_FALSE(seen.facts.reparse_point);
    // Compared as entries and not as text, since the system may spell the same place differently;
    // only the last part of the path is compared by its letters.
    EXPECT_TRUE(fs::equivalent(seen.final_path, dir)) << pi::os::utf8(seen.final_path);
    EXPECT_EQ(pi::os::utf8(seen.final_path.filename()), "work");

    // Making the folder has to fail if the name is taken, even by the folder held here, or a
    // caller could take over a folder that it did not make.
    try {
        pi::os::create_held_folder(dir);
        ADD_FAILURE() << "made over an existing folder";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
    }
}

TEST(RemoveTree, RemovesEverythingBelowTheHeldFolder) {
    pi::test::TempDir temp;
    fs::path dir = temp.path() / "work";
    pi::os::EntryHold hold = pi::os::create_held_folder(dir);
    // Files at three depths and an empty folder: a folder can only go once it is empty, so the
    // removal has to work from the bottom up.
    fs::create_directories(dir / "d64bit" / "sub" / "deeper");
    fs::create_directories(dir / "empty");
    write_file(dir / "d64bit" / "sub" / "deeper" / "a.inf", "x");
    write_file(dir / "d64bit" / "b.dll", "y");
    write_file(dir / "mx_driver.zip", "z");
    EXPECT_TRUE(pi::os::remove_tree(dir, std::move(hold)));
    EXPECT_FALSE(there(dir));
    EXPECT_TRUE(there(temp.path()));
}

TEST(RemoveTree, MissingFolderIsNothingToDo) {
    pi::test::TempDir temp;
    // True means that nothing is left at the name, not that something was removed. No hold is
    // passed, as there is nothing to hold.
    EXPECT_TRUE(pi::os::remove_tree(temp.path() / "gone"));
}

// What a link leads to survives, wherever in the tree the link is and whatever it leads to. Where
// links are real (natively) the link itself goes and the tree with it; Wine shows a Unix link as
// its target, so there it stays and the removal says so.
TEST(RemoveTree, NeverFollowsALink) {
    struct Row {
        const char* label;
        const char* link; // below the tree
        const char* target;
    };
    const Row rows[] = {
        {"folder link at the top", "linked", "outside"},
        {"folder link deeper down", "d64bit/sub/linked", "outside"},
        {"link to an empty folder", "d64bit/linked", "outside_empty"},
        {"link to a file", "d64bit/linked.inf", "outside_file.txt"},
    };
    for (const auto& row : rows) {
        pi::test::TempDir temp;
        fs::create_directories(temp.path() / "outside" / "sub");
        write_file(temp.path() / "outside" / "keep.txt", "theirs");
        write_file(temp.path() / "outside" / "sub" / "keep2.txt", "theirs too");
        fs::create_directories(temp.path() / "outside_empty");
        write_file(temp.path() / "outside_file.txt", "their file");

        fs::path dir = temp.path() / "work";
        pi::os::EntryHold hold = pi::os::create_held_folder(dir);
        // These folders come before the link, because three of the four rows plant it inside them.
        fs::create_directories(dir / "d64bit" / "sub");
        write_file(dir / "d64bit" / "sub" / "a.inf", "x");
        if (!pi::winsim::plant_link(dir / row.link, temp.path() / row.target))
            GTEST_SKIP() << "no links here";

        bool all = pi::os::remove_tree(dir, std::move(hold));
        EXPECT_EQ(read_file(temp.path() / "outside" / "keep.txt"), "theirs") << row.label;
        EXPECT_EQ(read_file(temp.path() / "outside" / "sub" / "keep2.txt"), "theirs too") << row.label;
        EXPECT_TRUE(fs::is_directory(temp.path() / "outside_empty")) << row.label;
        EXPECT_EQ(read_file(temp.path() / "outside_file.txt"), "their file") << row.label;
        if (pi::os::is_windows()) {
            // The link that stays makes the result false, but it does not stop the rest: the plain
            // file deeper in the tree is gone all the same.
            EXPECT_FALSE(all) << row.label;
            EXPECT_FALSE(there(dir / "d64bit" / "sub" / "a.inf")) << row.label;
        } else {
            EXPECT_TRUE(all) << row.label;
            EXPECT_FALSE(there(dir)) << row.label;
        }
        // Where the link is still there, it has to go before temp leaves scope at the end of this
        // pass.
        pi::winsim::remove_planted_link(dir / row.link);
    }
}

TEST(RemoveTree, AFolderNamedThatIsALinkLeavesItsTargetAlone) {
    pi::test::TempDir temp;
    fs::create_directories(temp.path() / "outside");
    write_file(temp.path() / "outside" / "keep.txt", "theirs");
    if (!pi::winsim::plant_link(temp.path() / "work", temp.path() / "outside"))
        GTEST_SKIP() << "no links here";
    // Without a hold, remove_tree has only the name to go by, and here the name itself is the
    // link.
    bool all = pi::os::remove_tree(temp.path() / "work");
    EXPECT_EQ(read_file(temp.path() / "outside" / "keep.txt"), "theirs");
    // Where links are real (natively) the link itself is removed; Wine shows it as its target.
    if (!pi::os::is_windows()) {
        EXPECT_TRUE(all);
        EXPECT_FALSE(there(temp.path() / "work"));
    }
    pi::winsim::remove_planted_link(temp.path() / "work");
}

// Natively a folder that is held can still be renamed; what is put in its place is not touched,
// and the held folder's own entries go wherever it now is.
TEST(RemoveTree, TheHeldFolderSwappedForALinkLeavesTheLinksTargetAlone) {
    if (pi::os::is_windows()) GTEST_SKIP() << "a held folder cannot be renamed (workspace tests)";
    pi::test::TempDir temp;
    fs::create_directories(temp.path() / "outside");
    write_file(temp.path() / "outside" / "keep.txt", "theirs");
    fs::path dir = temp.path() / "work";
    pi::os::EntryHold hold = pi::os::create_held_folder(dir);
    write_file(dir / "summary.txt", "ours");
    // The hold was taken before the rename, so it still means the folder now called "moved", while
    // the name "work" is free for the link.
    fs::rename(dir, temp.path() / "moved");
    pi::winsim::plant_link(dir, temp.path() / "outside");

    EXPECT_FALSE(pi::os::remove_tree(dir, std::move(hold)));
    EXPECT_EQ(read_file(temp.path() / "outside" / "keep.txt"), "theirs");
    // there() does not follow links, so this sees the planted link itself and not the folder it
    // leads to.
    EXPECT_TRUE(there(dir));
    // Written as work/summary.txt and carried along by the rename: that it is gone shows the
    // entries were reached through the hold and not through the path.
    EXPECT_FALSE(there(temp.path() / "moved" / "summary.txt"));
}

// Once the hold is let go, another folder is put at the held one's name: it stays where it is, and
// the removal says it did not end.
TEST(RemoveTree, AFolderPutInTheHeldOnesPlaceStays) {
    pi::test::TempDir temp;
    fs::path dir = temp.path() / "work";
    pi::os::EntryHold hold = pi::os::create_held_folder(dir);
    write_file(dir / "summary.txt", "ours");
    bool swapped = false;
    // The swap comes late: summary.txt has been removed by then, as the last check shows, and only
    // the folder itself is left to remove.
    bool all = pi::os::remove_tree(dir, std::move(hold), [&] {
        fs::rename(dir, temp.path() / "moved");
        fs::create_directory(dir);
        swapped = true;
    });
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(all);
    // The new folder is empty, so a removal by name alone would have succeeded and taken it.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(there(temp.path() / "moved" / "summary.txt"));
}

} // namespace
