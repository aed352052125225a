// Files made new and files read and written whole: every byte back as written, nothing at the
// name opened, and failures that say what and why.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "os/files.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/rows.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::os::NewFile;

TEST(NewFile, WritesInOrderAndOverWhatItWroteAtAnOffset) {
    pi::test::TempDir dir;
    fs::path file = dir.path() / "out.bin";
    auto out = NewFile::create(file);
    ASSERT_TRUE(out);
    out->write("abc", 3);
    out->write_at(1, "X", 1);
    out->write("de", 2); // goes on after "abc", not after the patch
    out->close();
    EXPECT_EQ(pi::test::read_file(file), "aXcde");
}

// Nothing at the name is opened: not a file, not a folder, not a link, even one to nothing
// (creating through it would make a file wherever it points). One test per row, so that a row
// this system cannot plant (a link without the right to make one) skips alone.
struct InTheWay {
    const char* what;
    std::function<std::error_code(const fs::path& name, const fs::path& elsewhere)> plant;
    std::function<bool(const fs::path& name, const fs::path& elsewhere)> unchanged;
};

void PrintTo(const InTheWay& row, std::ostream* os) { *os << row.what; }

const InTheWay IN_THE_WAY[] = {
    {"a file",
     [](const fs::path& name, const fs::path&) {
         std::ofstream(name) << "mine";
         return std::error_code();
     },
     [](const fs::path& name, const fs::path&) { return pi::test::read_file(name) == "mine"; }},
    {"a folder",
     [](const fs::path& name, const fs::path&) {
         fs::create_directory(name);
         return std::error_code();
     },
     [](const fs::path& name, const fs::path&) { return fs::is_directory(fs::symlink_status(name)); }},
    {"a link to nothing",
     [](const fs::path& name, const fs::path& elsewhere) {
         std::error_code ec;
         fs::create_symlink(elsewhere, name, ec);
         return ec;
     },
     [](const fs::path& name, const fs::path& elsewhere) {
         return fs::is_symlink(name) && !fs::exists(elsewhere);
     }},
};

class NewFileInTheWay : public testing::TestWithParam<InTheWay> {};

TEST_P(NewFileInTheWay, IsEmptyAndLeavesItAsItWas) {
    const auto& row = GetParam();
    pi::test::TempDir dir;
    const fs::path name = dir.path() / "name", elsewhere = dir.path() / "elsewhere";
    if (auto ec = row.plant(name, elsewhere)) GTEST_SKIP() << "not made here: " << ec.message();
    EXPECT_FALSE(NewFile::create(name));
    EXPECT_TRUE(row.unchanged(name, elsewhere));
}

INSTANTIATE_TEST_SUITE_P(NewFile, NewFileInTheWay, testing::ValuesIn(IN_THE_WAY), pi::test::RowName());

// Other failures name the file and carry the system's reason.
TEST(NewFile, ReportsOtherFailuresAsFileSystemErrors) {
    pi::test::TempDir dir;
    fs::path file = dir.path() / "no such folder" / "out.bin";
    try {
        NewFile::create(file);
        ADD_FAILURE() << "created below a missing folder";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create file"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), file);
        std::error_code missing = pi::os::is_windows()
                                      ? std::error_code(3, std::system_category())
                                      : std::make_error_code(std::errc::no_such_file_or_directory);
        EXPECT_EQ(e.code(), missing) << e.code().message();
    }
}

// A read that fails part way is a failure, never a short read that passes for the file's end:
// whatever hashes or copies what was read would take the part for the whole. The process's own
// memory, read through the system's file for it, is such a file: the read runs to the end of a
// mapping and fails at the unmapped page after it.
TEST(PositionedReader, AReadThatFailsPartWayThrows) {
    std::ifstream maps("/proc/self/maps");
    if (!maps) GTEST_SKIP() << "no /proc/self/mem to read here";
    std::uint64_t end = 0, previous_end = 0;
    bool previous_readable = false;
    for (std::string line; std::getline(maps, line);) {
        std::uint64_t lo = 0, hi = 0;
        char dash = 0;
        std::string perms;
        std::istringstream(line) >> std::hex >> lo >> dash >> hi >> perms;
        if (previous_readable && lo > previous_end) { // nothing mapped after a readable mapping
            end = previous_end;
            break;
        }
        previous_end = hi;
        previous_readable = !perms.empty() && perms[0] == 'r';
    }
    ASSERT_NE(end, 0u) << "no readable mapping with a gap after it";
    pi::os::PositionedReader mem("/proc/self/mem");
    unsigned char buf[256];
    try {
        std::size_t n = mem.read_at(end - 128, buf, sizeof buf);
        ADD_FAILURE() << "read " << n << " bytes and no failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), fs::path("/proc/self/mem")) << e.what();
    }
}

TEST(WholeFile, WritesAndReadsEveryByteAndReplacesALongerFile) {
    pi::test::TempDir dir;
    const fs::path file = dir.path() / "f.bin";
    const std::string bytes("a\0b\r\n\xFF\x1A", 7);
    pi::os::write_whole_file(file, std::string(200000, 'x'));
    pi::os::write_whole_file(file, bytes);
    EXPECT_EQ(pi::os::read_whole_file(file), bytes);
    pi::os::write_whole_file(file, "");
    EXPECT_EQ(pi::os::read_whole_file(file), "");
}

TEST(WholeFile, FailuresNameTheFileAndTheReason) {
    pi::test::TempDir dir;
    pi::os::write_whole_file(dir.path() / "plain", "x");
    const fs::path missing = dir.path() / "missing", below_a_file = dir.path() / "plain" / "f";
    struct Case {
        const char* name;
        fs::path file;
        std::function<void()> call;
        std::string what;
        std::error_code reason; // where we word it ourselves; else only that there is one
    } cases[] = {
        {"a folder read", dir.path(), [&] { pi::os::read_whole_file(dir.path()); }, "Cannot read file",
         std::make_error_code(std::errc::is_a_directory)},
        {"a missing file read", missing, [&] { pi::os::read_whole_file(missing); }, "Cannot read file", {}},
        {"a write below a file",
         below_a_file,
         [&] { pi::os::write_whole_file(below_a_file, "x", "Cannot save"); },
         "Cannot save",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
            EXPECT_EQ(e.path1(), c.file);
            EXPECT_TRUE(e.code());
            if (c.reason) {
                EXPECT_EQ(e.code(), c.reason) << e.code().message();
            }
        }
    }
}

} // namespace
