// One entry at a name, by name and never followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "os/fs.h"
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

// A folder's entries with the kinds the listing gives, in one read of the folder, a link among
// them as a link (Windows lists any reparse point as one; Wine lists a Unix link so).
TEST(FolderListing, GivesEachEntrysKindFromTheListing) {
    using pi::os::EntryKind;
    pi::test::TempDir temp;
    const fs::path dir = temp.path() / "listed";
    fs::create_directories(dir / "sub");
    fs::create_directories(temp.path() / "outside");
    write_file(dir / "file.txt", "mine");
    bool links = pi::winsim::plant_link(dir / "link", temp.path() / "outside");
    std::error_code ec;
    std::map<std::string, EntryKind> listed;
    for (const auto& e : pi::os::list_folder(dir, ec))
        listed[pi::os::utf8(e.name)] = e.kind;
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(listed["file.txt"], EntryKind::file);
    EXPECT_EQ(listed["sub"], EntryKind::folder);
    if (links) {
        EXPECT_EQ(listed["link"], EntryKind::link);
    }
    EXPECT_EQ(listed.size(), links ? 3u : 2u);
    if (links) pi::winsim::remove_planted_link(dir / "link");

    EXPECT_TRUE(pi::os::list_folder(temp.path() / "missing", ec).empty());
    EXPECT_TRUE(ec);
}

} // namespace
