// Whole files: every byte back as written, and failures that say what and why.
#include <gtest/gtest.h>

#include <functional>

#include "os/whole_file.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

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
