// An 8.3 short name is a second name of one file, which only Windows makes: extraction never
// writes one file for two entries, however the second is spelled.
#include <gtest/gtest.h>

#include "archive/extract.h"
#include "archive/zip.h"
#include "archive/zip_builder.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/windows_rules.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsRules, AnEntryNamedByAnotherEntrysShortNameIsRefused) {
    if (pi::test::under_wine()) GTEST_SKIP() << "Wine makes no 8.3 short names";
    pi::test::TempDir temp;
    // What this volume calls the long name in short, if it makes short names at all.
    const fs::path probe = temp.path() / "probe" / "longname_file.inf";
    fs::create_directories(probe.parent_path());
    pi::test::write_file(probe, "");
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetShortPathNameW(probe.c_str(), buf, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::string alias = pi::os::utf8(fs::path(std::wstring(buf, n)).filename());
    if (alias == "longname_file.inf") GTEST_SKIP() << "this volume makes no 8.3 short names";
    EXPECT_EQ(pi::os::file_id_of(fs::path(std::wstring(buf, n))), pi::os::file_id_of(probe));

    const fs::path zip = temp.path() / "p.zip", target = temp.path() / "out";
    pi::test::write_file(zip,
                         pi::test::build_zip({{"x/longname_file.inf", "long"}, {"x/" + alias, "short"}}));
    try {
        pi::archive::extract_zip(zip, target, 1, pi::archive::os_link_checks());
        ADD_FAILURE() << "accepted " << alias;
    } catch (const pi::archive::ZipError& e) {
        EXPECT_NE(std::string(e.what()).find("'x/" + alias + "'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pi::test::read_file(target / "x" / "longname_file.inf"), "long");
}

} // namespace
