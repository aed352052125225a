#include <gtest/gtest.h>

#include "archive/entry_name.h"
#include "archive/zip.h"
#include "os/os.h"

namespace pi::archive {
namespace {

std::string generic(const std::filesystem::path& p) {
    auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

TEST(SafeEntryPath, DropsDrivesRootsAndDotComponents) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"dir/", "dir"},
        {"../../etc/passwd", "etc/passwd"},
        {"/abs/x", "abs/x"},
        {"//server/share/x", "server/share/x"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"..\\..\\win.ini", "win.ini"},
        {"C:/Windows/x", "Windows/x"},
        {"c:\\Windows\\x", "Windows/x"},
        {"C:foo.txt", "foo.txt"},
        {"C:D:foo", "foo"},
        {"a/C:/b", "a/b"},
        {"a/D:x", "a/x"},
        {"a/./b/../c", "a/b/c"}, // ".." is dropped, not resolved
        {"a//b", "a/b"},
        {"ab:c", "ab:c"},
        {"Grüße/ü.txt", "Grüße/ü.txt"},
        {"..", ""},
        {".", ""},
        {"/", ""},
        {"C:", ""},
        {"C:\\", ""},
        {"./../", ""},
        {"", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::filesystem::path p = safe_entry_path(cases[i].name);
        EXPECT_EQ(generic(p), cases[i].expected) << "case " << i << ": " << cases[i].name;
        EXPECT_FALSE(p.has_root_path()) << "case " << i;
    }
}

// Windows' path type takes any character before a colon as a drive; a letter is a drive everywhere.
TEST(SafeEntryPath, NeverYieldsAPathThatReplacesTheTarget) {
    const char* names[] = {"1:x", "a/1:x", "\xc3\xbc:x", "a/?:/b", "a/C:"};
    const char* windows[] = {"x", "a/x", "x", "a/b", "a"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::filesystem::path p = safe_entry_path(names[i]);
        EXPECT_FALSE(p.has_root_path()) << "case " << i;
        std::filesystem::path joined = std::filesystem::path("target") / p;
        EXPECT_EQ(generic(*joined.begin()), "target") << "case " << i;
        if (os::is_windows()) {
            EXPECT_EQ(generic(p), windows[i]) << "case " << i;
        }
    }
}

// Windows drops trailing dots and blanks of every name; elsewhere they are part of the name.
TEST(SafeEntryPath, TrailingDotsAndBlanksAsTheFileSystemTakesThem) {
    struct Case {
        const char* name;
        const char* windows;
        const char* posix;
    } cases[] = {
        {"a./b.txt.", "a/b.txt", "a./b.txt."},
        {"f.txt  ", "f.txt", "f.txt  "},
        {"x/.../y", "x/y", "x/.../y"},
        {"x/ . /y", "x/y", "x/ . /y"},
        {"... ", "", "... "},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(generic(safe_entry_path(cases[i].name)),
                  os::is_windows() ? cases[i].windows : cases[i].posix)
            << "case " << i << ": " << cases[i].name;
}

// The key decides which of two entries is the later one of a file: on Windows it must see what
// the file system sees as one name; on a case-sensitive file system every spelling is its own.
TEST(EntryKey, NamesWindowsTakesAsOneFileShareAKey) {
    struct Case {
        const char* a;
        const char* b;
        bool one_file_on_windows;
    } cases[] = {
        {"\xc3\x89.txt", "\xc3\xa9.txt", true}, // É and é
        {"dup.txt", "dup.txt.", true},
        {"dup.txt", "DUP.TXT ", true},
        {"a./b.txt", "A/B.TXT", true},
        {"\xce\xa9/x", "\xcf\x89/x", true}, // Ω and ω
        {"stra\xc3\x9f"
         "e",
         "STRASSE", false},
        {"a.txt", "a.txt.bak", false},
        {"a/b", "a_b", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        bool same = entry_key(safe_entry_path(cases[i].a)) == entry_key(safe_entry_path(cases[i].b));
        EXPECT_EQ(same, os::is_windows() && cases[i].one_file_on_windows) << "case " << i;
    }
}

} // namespace
} // namespace pi::archive
