#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "os/held_folder.h"
#include "os/os.h"
#include "sim/plant_link.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::test::read_file;
using pi::test::write_file;

bool there(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

TEST(HeldFolder, IsMadeNewAndShowsWhereItIs) {
    pi::test::TempDir temp;
    fs::path dir = temp.path() / "work";
    pi::os::EntryHold hold = pi::os::create_held_folder(dir);
    ASSERT_TRUE(hold);
    auto seen = pi::os::examine_held(hold, dir);
    EXPECT_TRUE(seen.facts.directory);
    EXPECT_FALSE(seen.facts.reparse_point);
    EXPECT_TRUE(fs::equivalent(seen.final_path, dir)) << pi::os::utf8(seen.final_path);
    EXPECT_EQ(pi::os::utf8(seen.final_path.filename()), "work");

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
            EXPECT_FALSE(all) << row.label;
            EXPECT_FALSE(there(dir / "d64bit" / "sub" / "a.inf")) << row.label;
        } else {
            EXPECT_TRUE(all) << row.label;
            EXPECT_FALSE(there(dir)) << row.label;
        }
        pi::winsim::remove_planted_link(dir / row.link);
    }
}

TEST(RemoveTree, AFolderNamedThatIsALinkLeavesItsTargetAlone) {
    pi::test::TempDir temp;
    fs::create_directories(temp.path() / "outside");
    write_file(temp.path() / "outside" / "keep.txt", "theirs");
    if (!pi::winsim::plant_link(temp.path() / "work", temp.path() / "outside"))
        GTEST_SKIP() << "no links here";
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
    fs::rename(dir, temp.path() / "moved");
    pi::winsim::plant_link(dir, temp.path() / "outside");

    EXPECT_FALSE(pi::os::remove_tree(dir, std::move(hold)));
    EXPECT_EQ(read_file(temp.path() / "outside" / "keep.txt"), "theirs");
    EXPECT_TRUE(there(dir));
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
    bool all = pi::os::remove_tree(dir, std::move(hold), [&] {
        fs::rename(dir, temp.path() / "moved");
        fs::create_directory(dir);
        swapped = true;
    });
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(all);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(there(temp.path() / "moved" / "summary.txt"));
}

// One entry at a name, looked at and removed without following it. Natively a link is removed
// itself; Wine shows a Unix link as its target, so there it is refused, and in both cases what it
// leads to survives.
TEST(OneEntry, IsSeenAndRemovedWithoutFollowingALink) {
    using pi::os::EntryKind;
    struct Row {
        const char* label;
        const char* target; // of a link planted at the name; null: the entry itself
        EntryKind kind;
    };
    const Row rows[] = {
        {"nothing", nullptr, EntryKind::none},
        {"a file", nullptr, EntryKind::file},
        {"a folder", nullptr, EntryKind::folder},
        {"a link to a file", "outside_file.txt", EntryKind::link},
        {"a link to a folder", "outside", EntryKind::link},
    };
    for (const auto& row : rows) {
        pi::test::TempDir temp;
        fs::create_directories(temp.path() / "outside");
        write_file(temp.path() / "outside" / "keep.txt", "theirs");
        write_file(temp.path() / "outside_file.txt", "their file");
        const fs::path at = temp.path() / "entry";
        if (row.target) {
            if (!pi::winsim::plant_link(at, temp.path() / row.target)) GTEST_SKIP() << "no links here";
        } else if (row.kind == EntryKind::file) {
            write_file(at, "mine");
        } else if (row.kind == EntryKind::folder) {
            fs::create_directory(at);
        }

        std::error_code ec;
        EXPECT_EQ(pi::os::entry_kind(at, ec), row.kind) << row.label;
        EXPECT_FALSE(ec) << row.label << ": " << ec.message();

        pi::os::remove_entry(at, ec);
        bool refused = row.kind == EntryKind::none || (row.target && pi::os::is_windows());
        EXPECT_EQ(static_cast<bool>(ec), refused) << row.label << ": " << ec.message();
        if (!refused) {
            EXPECT_FALSE(there(at)) << row.label;
        }
        EXPECT_EQ(read_file(temp.path() / "outside" / "keep.txt"), "theirs") << row.label;
        EXPECT_EQ(read_file(temp.path() / "outside_file.txt"), "their file") << row.label;
        if (row.target) pi::winsim::remove_planted_link(at);
    }
}

} // namespace
