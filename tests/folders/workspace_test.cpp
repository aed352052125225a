/*
 * Checks the life of a workspace folder: its creation under a given parent, the judgement made
 * from facts read off its handle, and its removal with the log line that follows. create_workspace
 * returns a path together with a hold, and the Cleanup tests that create a workspace move that
 * hold into cleanup along with the path. Those tests then read the log back to see what cleanup
 * reported. Where Windows and POSIX behave differently, the tests branch on is_windows() or skip
 * when the system cannot produce the case.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "folders/folder_trust.h"
#include "folders/workspace.h"
#include "log/log.h"
#include "os/os.h"
#include "sim/plant_link.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using pi::os::utf8;

TEST(Workspace, NewPrivateFolderOfItsOwnEachTime) {
    pi::test::TempDir temp;
    auto ws_a = pi::folders::create_workspace(temp.path());
    auto ws_b = pi::folders::create_workspace(temp.path());
    const fs::path &a = ws_a.dir, &b = ws_b.dir;
    EXPECT_TRUE(ws_a.hold && ws_b.hold);
    EXPECT_NE(a, b);
    for (const fs::path& w : {a, b}) {
        EXPECT_TRUE(w.is_absolute());
        EXPECT_EQ(w.parent_path(), fs::absolute(temp.path()));
        EXPECT_TRUE(fs::is_directory(w));
        std::string name = utf8(w.filename());
        // regex_match must cover the whole name, so exactly eight characters follow the prefix:
        // "abcd123_" passes, while seven characters or a capital letter fail.
        EXPECT_TRUE(std::regex_match(name, std::regex("velmor_printer_installer_[a-z0-9_]{8}"))) << name;
        // The Windows descriptor is checked in workspace_win32_test.cpp (Wine does not keep it as given).
        if (!pi::os::is_windows()) {
            // Masking with perms::all drops the set-ID and sticky bits, so a set-group-ID bit
            // inherited from the parent does not fail a folder whose mode is otherwise 0700.
            EXPECT_EQ(fs::status(w).permissions() & fs::perms::all, fs::perms::owner_all) << name;
        }
    }
}

TEST(Workspace, DrawsAgainWhileTheNameIsTaken) {
    pi::test::TempDir temp;
    // A name counts as taken whether a folder or a plain file has it, so one of each is planted.
    fs::create_directory(temp.path() / "velmor_printer_installer_aaaaaaaa");
    std::ofstream(temp.path() / "velmor_printer_installer_aaaaaaaa" / "theirs.txt") << "theirs";
    std::ofstream(temp.path() / "velmor_printer_installer_bbbbbbbb") << "a file";
    // "aaaaaaaa" meets the folder, "bbbbbbbb" meets the file and "cccccccc" is free, so next ends
    // at 3. A fourth draw would make at() throw instead of reading past the end.
    std::vector<std::string> draws{"aaaaaaaa", "bbbbbbbb", "cccccccc"};
    std::size_t next = 0;
    fs::path w = pi::folders::create_workspace(temp.path(), [&] { return draws.at(next++); }).dir;
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(w, fs::absolute(temp.path() / "velmor_printer_installer_cccccccc"));
    // An empty result shows that a new folder was made, not an existing one adopted; the other
    // folder's file must also be untouched.
    EXPECT_TRUE(fs::is_empty(w));
    EXPECT_EQ(pi::test::read_file(temp.path() / "velmor_printer_installer_aaaaaaaa" / "theirs.txt"),
              "theirs");
}

TEST(Workspace, MissingTempFolderFailsAtOnce) {
    pi::test::TempDir temp;
    int draws = 0;
    EXPECT_THROW(pi::folders::create_workspace(temp.path() / "missing",
                                               [&] {
                                                   ++draws;
                                                   return std::string("xxxxxxxx");
                                               }),
                 fs::filesystem_error);
    // One draw shows that a missing parent is not mistaken for a taken name, which would call for
    // another draw.
    EXPECT_EQ(draws, 1);
}

// What the handle shows of the folder just made decides whether it is used.
TEST(Workspace, JudgedThroughItsHandle) {
    // This path is never created: the judgement is tested on made-up facts alone.
    const fs::path dir = fs::absolute(fs::path("ProgramData") / "Temp" / "velmor_printer_installer_abcd1234");
    auto facts = [](bool directory, bool link, bool kept, const std::string& owner) {
        pi::os::EntryFacts f;
        f.directory = directory;
        f.reparse_point = link;
        // When false, the owner is not held against the folder: the Wine row has an empty owner
        // and is still accepted.
        f.access_lists_kept = kept;
        f.owner = owner;
        return f;
    };
    const std::string admins = pi::os::ADMINISTRATORS_SID, user = "S-1-5-21-1-2-3-1001";
    struct Row {
        const char* label;
        // The facts, then the path the system reports for the open folder; that path is empty when
        // none was reported.
        pi::os::HeldFacts seen;
        const char* problem; // "" when used
    } rows[] = {
        {"our folder where it was made", {facts(true, false, true, admins), dir}, ""},
        {"no owners kept (Wine)", {facts(true, false, false, ""), dir}, ""},
        {"a link", {facts(true, true, true, admins), dir}, "it is a link"},
        {"not a folder", {facts(false, false, true, admins), dir}, "it is not a folder"},
        {"owned by the user", {facts(true, false, true, user), dir}, "it is owned by S-1-5-21-1-2-3-1001"},
        {"owned by SYSTEM", {facts(true, false, true, pi::os::SYSTEM_SID), dir}, "not by Administrators"},
        {"placed elsewhere",
         {facts(true, false, true, admins), fs::absolute("elsewhere") / dir.filename()},
         "the system places it at "},
        {"no place named", {facts(true, false, true, admins), {}}, "does not say where"},
    };
    for (const auto& row : rows) {
        std::string problem = pi::folders::judge_workspace(row.seen, dir);
        // find("") succeeds in any text, so an accepted row needs an exact comparison with the
        // empty string.
        if (*row.problem == 0) {
            EXPECT_EQ(problem, "") << row.label;
        } else {
            EXPECT_NE(problem.find(row.problem), std::string::npos) << row.label << ": " << problem;
        }
    }
    // Windows names one folder in any case, and its final path need not spell it as we did.
    if (pi::os::is_windows()) {
        const fs::path other_case = pi::os::u8path(pi::text::ascii_lower(pi::os::utf8(dir)));
        // Without a capital letter in dir both paths would be equal and the next check would prove
        // nothing.
        ASSERT_NE(other_case, dir);
        EXPECT_EQ(pi::folders::judge_workspace({facts(true, false, true, admins), other_case}, dir), "");
    }
}

// A folder on the way that leads elsewhere puts the workspace at another path than the one the
// log would name: it is not used.
TEST(Workspace, NotUsedWhenTheSystemPlacesItElsewhere) {
    pi::test::TempDir temp;
    // Creating in link/Temp really creates in real/Temp, so the reported path differs from the
    // requested one.
    fs::create_directories(temp.path() / "real" / "Temp");
    if (!pi::winsim::plant_link(temp.path() / "link", temp.path() / "real")) GTEST_SKIP() << "no links here";
    try {
        pi::folders::create_workspace(temp.path() / "link" / "Temp");
        // This records the failure without leaving the test, so the planted link is still removed
        // below.
        ADD_FAILURE() << "used a workspace reached through a link";
    } catch (const pi::folders::UntrustedEntry& e) {
        EXPECT_NE(std::string(e.what()).find("is not used: the system places it at "), std::string::npos)
            << e.what();
    }
    // Looked up by the real path: refusing the folder must also remove it.
    EXPECT_TRUE(fs::is_empty(temp.path() / "real" / "Temp")) << "the workspace made there was left";
    pi::winsim::remove_planted_link(temp.path() / "link");
}

class Cleanup : public ::testing::Test {
  protected:
    void SetUp() override { pi::log::open(log_dir.path() / "cleanup.log"); }
    void TearDown() override { pi::log::close(); }
    // Reads the file anew at each call while the log is still open, so it depends on lines
    // reaching the file as they are logged.
    std::string log_text() { return pi::test::read_file(log_dir.path() / "cleanup.log"); }
    // As members, both folders outlast TearDown, so the log is closed before its folder goes away.
    pi::test::TempDir log_dir, temp;
};

TEST_F(Cleanup, RemovesEverythingAndSaysSo) {
    auto [w, hold] = pi::folders::create_workspace(temp.path());
    fs::create_directories(w / "d64bit" / "sub");
    std::ofstream(w / "d64bit" / "sub" / "a.inf") << "x";
    std::ofstream(w / "mx_driver.zip") << "x";
    pi::folders::cleanup(w, std::move(hold));
    EXPECT_FALSE(fs::exists(w));
    // Including the line end proves that nothing follows the path on that line.
    EXPECT_NE(log_text().find("INFO: Cleaned up temp dir: " + utf8(w) + pi::os::line_end()),
              std::string::npos)
        << log_text();
}

TEST_F(Cleanup, PassesOverWhatCannotBeRemovedAndGoesOn) {
    auto [w, hold] = pi::folders::create_workspace(temp.path());
    // The names sort on either side of "held", and top.txt is a plain file, so stopping at the
    // failure is likely to leave one of them behind.
    fs::create_directories(w / "a_before");
    fs::create_directories(w / "held");
    fs::create_directories(w / "z_after" / "sub");
    std::ofstream(w / "a_before" / "f.txt") << "x";
    std::ofstream(w / "z_after" / "sub" / "f.txt") << "x";
    std::ofstream(w / "top.txt") << "x";

    // Windows: a file open without delete sharing. POSIX: a folder whose entries cannot be unlinked.
    std::ofstream held(w / "held" / "busy.txt");
    held << "x" << std::flush;
    if (!pi::os::is_windows()) {
        held.close();
        // Unlinking needs write permission on the containing folder, not on the file. Read and
        // search permission stay, so the entries can still be listed.
        fs::permissions(w / "held", fs::perms::owner_read | fs::perms::owner_exec);
        std::error_code ec;
        // Tries the removal first: false with an error set means the permissions hold. Root would
        // delete the file, leaving nothing for cleanup to fail on.
        bool bites = !fs::remove(w / "held" / "busy.txt", ec) && ec;
        if (!bites) GTEST_SKIP() << "permissions do not stop this user (root?)";
    }

    pi::folders::cleanup(w, std::move(hold));
    if (!pi::os::is_windows()) fs::permissions(w / "held", fs::perms::owner_all);
    // On Windows the stream stays open through cleanup to block the deletion. On POSIX it is
    // already closed, and a second close merely sets the fail bit.
    held.close();

    EXPECT_TRUE(fs::exists(w / "held" / "busy.txt"));
    EXPECT_FALSE(fs::exists(w / "a_before"));
    EXPECT_FALSE(fs::exists(w / "z_after"));
    EXPECT_FALSE(fs::exists(w / "top.txt"));
    // The same line is expected although "held" remains, so its presence does not prove that the
    // folder is gone.
    EXPECT_NE(log_text().find("INFO: Cleaned up temp dir: " + utf8(w)), std::string::npos) << log_text();
}

// The temporary folder's owner could otherwise swap the workspace for a folder of their own.
TEST_F(Cleanup, TheWorkspaceIsHeldInPlaceUntilItIsRemoved) {
    auto [w, hold] = pi::folders::create_workspace(temp.path());
    ASSERT_TRUE(hold) << "the workspace came without a hold";
    std::ofstream(w / "HKLM.reg") << "x";
    if (pi::os::is_windows()) {
        std::error_code ec;
        // The error_code overload reports the refused rename as a value instead of throwing.
        fs::rename(w, temp.path() / "swapped", ec);
        EXPECT_TRUE(ec) << "renamed while in use";
        EXPECT_TRUE(fs::exists(w / "HKLM.reg"));
    }
    pi::folders::cleanup(w, std::move(hold));
    EXPECT_FALSE(fs::exists(w)) << "the hold outlived cleanup";
}

TEST_F(Cleanup, MissingWorkspaceIsNoFailure) {
    // Called without a hold, since no workspace was created; an absent folder is logged as cleaned
    // up, with no warning.
    pi::folders::cleanup(temp.path() / "velmor_printer_installer_gone1234");
    EXPECT_NE(log_text().find("INFO: Cleaned up temp dir: "), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
}

} // namespace
