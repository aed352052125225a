// The process and the machine: time stamps by pattern, as the log, the file names and the support
// file write them, and the known folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/os.h"

namespace {

namespace fs = std::filesystem;

TEST(FormatTime, FieldsArePaddedAndEverythingElseIsKept) {
    const pi::os::LocalTime t{2026, 3, 7, 9, 5, 1, 4321};
    struct Case {
        const char* pattern;
        std::string want;
    } cases[] = {
        {"%Y%m%d_%H%M%S", "20260307_090501"},
        {"%Y-%m-%d %H:%M:%S,%3", "2026-03-07 09:05:01,004"},
        {"%Y-%m-%dT%H:%M:%S.%6", "2026-03-07T09:05:01.004321"},
        {"100% %x at %", "100% %x at %"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pi::os::format_time(t, c.pattern), c.want) << c.pattern;
    EXPECT_EQ(pi::os::format_time({987, 12, 31, 23, 59, 59, 999999}, "%Y %3"), "0987 999");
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
