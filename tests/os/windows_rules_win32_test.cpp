// What Windows itself decides about links, hard links, owners and access lists, and sharing,
// against the OS seam's real calls. Wine lacks each of these rules: there the tests skip and
// the test bundle runs them on Windows.
#include <gtest/gtest.h>

#include <aclapi.h>

#include "os/files.h"
#include "os/fs.h"
#include "os/holds.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/windows_rules.h"

namespace {

namespace fs = std::filesystem;
using pi::test::make_junction;
using pi::test::read_file;
using pi::test::under_wine;
using pi::test::write_file;

// The folder `dir` as the system names it (the temporary folder may be given by a short name).
fs::path real(const fs::path& dir) {
    return fs::path(pi::test::final_path(dir, false).value_or(dir.wstring()));
}

TEST(WindowsRules, AJunctionIsALinkThatNamesItselfAndRemoveTreeLeavesItsTarget) {
    if (under_wine()) GTEST_SKIP() << "Wine makes no junctions: it has no FSCTL_SET_REPARSE_POINT";
    pi::test::TempDir temp;
    const fs::path outside = temp.path() / "outside", work = temp.path() / "work";
    fs::create_directories(outside / "sub");
    write_file(outside / "keep.txt", "theirs");
    write_file(outside / "sub" / "keep2.txt", "theirs too");
    pi::os::EntryHold hold = pi::os::create_held_folder(work);
    fs::create_directories(work / "d64bit");
    ASSERT_TRUE(make_junction(work / "d64bit" / "linked", outside)) << ::GetLastError();
    ASSERT_TRUE(make_junction(work / "top", outside)) << ::GetLastError();

    std::error_code ec;
    EXPECT_EQ(pi::os::entry_kind(work / "top", ec), pi::os::EntryKind::link) << ec.message();
    // Opened as itself, a junction reports its own path, which is how a link is told from the
    // folder it leads to.
    auto own = pi::test::final_path(work / "top", true);
    ASSERT_TRUE(own);
    EXPECT_TRUE(pi::test::same_name(*own, (real(work) / L"top").wstring())) << fs::path(*own);
    auto followed = pi::test::final_path(work / "top", false);
    ASSERT_TRUE(followed);
    EXPECT_TRUE(pi::test::same_name(*followed, real(outside).wstring())) << fs::path(*followed);

    EXPECT_TRUE(pi::os::remove_tree(work, std::move(hold)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(read_file(outside / "keep.txt"), "theirs");
    EXPECT_EQ(read_file(outside / "sub" / "keep2.txt"), "theirs too");
}

TEST(WindowsRules, NoNewFileIsMadeWhereAHardLinkWasPlanted) {
    pi::test::TempDir temp;
    const fs::path theirs = temp.path() / "theirs.txt", planted = temp.path() / "mx_pp1.reg";
    write_file(theirs, "theirs");
    if (!::CreateHardLinkW(planted.c_str(), theirs.c_str(), nullptr)) {
        if (under_wine()) GTEST_SKIP() << "Wine made no hard link here";
        FAIL() << "CreateHardLinkW: " << ::GetLastError();
    }
    EXPECT_FALSE(pi::os::NewFile::create(planted)) << "made through the link";
    EXPECT_EQ(pi::os::file_id_of(planted), pi::os::file_id_of(theirs));
    {
        auto held = pi::os::hold_file(planted);
        EXPECT_EQ(held.facts.links, 2u);
        EXPECT_FALSE(held.created);
    }
    EXPECT_EQ(read_file(theirs), "theirs");
}

TEST(WindowsRules, AFolderMadeForUsIsOwnedByAdministratorsAndOnlyTheyAndSystemMayChangeIt) {
    if (under_wine()) GTEST_SKIP() << "Wine keeps no owners or access lists";
    pi::test::TempDir temp;
    const fs::path dir = temp.path() / "Velmor";
    auto verdict = pi::os::secure_folder(
        dir,
        [](const pi::os::EntryFacts&) {
            ADD_FAILURE() << "a new folder is not judged";
            return pi::os::Verdict::trust;
        },
        temp.path() / "aside");
    EXPECT_EQ(verdict, pi::os::Verdict::trust);

    auto hold = pi::os::hold_folder(dir);
    auto facts = pi::os::held_entry_facts(hold, dir);
    ASSERT_TRUE(facts.access_lists_kept);
    ASSERT_TRUE(facts.security_readable);
    EXPECT_EQ(facts.owner, pi::os::ADMINISTRATORS_SID);
    ASSERT_TRUE(facts.has_access_list);
    bool system_full = false, administrators_full = false;
    for (const auto& e : facts.access) {
        const bool full = (e.rights & 0x1F01FF) == 0x1F01FF || (e.rights & GENERIC_ALL);
        if (e.allows && e.trustee == pi::os::SYSTEM_SID) system_full |= full;
        if (e.allows && e.trustee == pi::os::ADMINISTRATORS_SID) administrators_full |= full;
        if (e.allows && e.trustee != pi::os::SYSTEM_SID && e.trustee != pi::os::ADMINISTRATORS_SID) {
            EXPECT_EQ(e.rights & pi::os::CHANGE_RIGHTS, 0u) << e.trustee << " may change the folder";
        }
    }
    EXPECT_TRUE(system_full);
    EXPECT_TRUE(administrators_full);

    // Protected: nothing of the parent's access list reaches it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, nullptr, nullptr, &sd),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    ::LocalFree(sd);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
}

// The first open of a folder that may have to be moved aside asks DELETE access: renaming
// through a handle needs it, and without it every move aside would fail and start-up stop. While
// held, nobody renames it by name.
TEST(WindowsRules, AHeldFolderMovesAsideThroughItsHandleAndNotByName) {
    if (under_wine()) GTEST_SKIP() << "Wine lets a handle rename its file whatever access the open asked for";
    pi::test::TempDir temp;
    const fs::path dir = temp.path() / "Logs", aside = temp.path() / "Logs.untrusted";
    fs::create_directories(dir);
    write_file(dir / "old.log", "kept");
    auto hold = pi::os::hold_folder(dir);
    EXPECT_FALSE(::MoveFileExW(dir.c_str(), (temp.path() / "renamed").c_str(), 0)) << "renamed while held";
    ASSERT_TRUE(pi::os::move_aside(hold, dir, aside));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(read_file(aside / "old.log"), "kept");

    // The same through secure_folder's own open, for an entry the judge will not have.
    fs::create_directories(dir);
    auto verdict = pi::os::secure_folder(
        dir, [](const pi::os::EntryFacts&) { return pi::os::Verdict::move_aside; },
        temp.path() / "Logs.second");
    EXPECT_EQ(verdict, pi::os::Verdict::move_aside);
    EXPECT_TRUE(fs::is_directory(temp.path() / "Logs.second"));
    EXPECT_FALSE(fs::exists(dir));
}

} // namespace
