// The spawning primitive as the driver staging uses it, and where bare tool names are started.
#include <gtest/gtest.h>

#include "exec/process.h"
#include "exec/support.h"
#include "text/text.h"

namespace {

using pi::exec::spawn_and_capture;
using pi::exec::SpawnOptions;
using pi::exec::system_program_path;

TEST(SpawnAndCapture, WithoutLimitOrLogReturnsCodeAndDecodedStreams) {
    pi::test::CapturedLog log;
    SpawnOptions o;
    o.args = {pi::test::child(), "out", "Adding driver package\r\n", "err", "e\r", "exit", "5"};
    auto r = spawn_and_capture(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 5u);
    EXPECT_EQ(r.stdout_text, "Adding driver package\n");
    EXPECT_EQ(r.stderr_text, "e\n");
    EXPECT_TRUE(log.records().empty());
}

TEST(SystemProgramPath, BareNamesComeFromTheSystemFolder) {
    if (!pi::os::is_windows()) {
        EXPECT_FALSE(system_program_path("powershell.exe")); // PATH is searched instead
        return;
    }
    auto reg = system_program_path("reg.exe");
    ASSERT_TRUE(reg);
    auto system = reg->parent_path();
    EXPECT_EQ(pi::text::ascii_lower(pi::os::utf8(system.filename())), "system32");
    EXPECT_EQ(*system_program_path("PowerShell.exe"),
              system / "WindowsPowerShell" / "v1.0" / "PowerShell.exe");
    EXPECT_EQ(*system_program_path("pnputil.exe"), system / "pnputil.exe");
    EXPECT_FALSE(system_program_path("C:\\tools\\reg.exe"));
    EXPECT_FALSE(system_program_path("tools\\reg.exe"));
    EXPECT_FALSE(system_program_path("./reg.exe"));
}

// A tool planted in the current folder must not be what runs. The plant is this test program
// itself under the name pnputil.exe; the real one (winsim in the test prefix) refuses the option.
TEST(SpawnAndCapture, IgnoresAToolPlantedInTheCurrentFolder) {
    if (!pi::os::is_windows()) GTEST_SKIP() << "POSIX searches PATH";
    pi::test::TempDir dir;
    std::filesystem::copy_file(pi::os::executable_path(), dir.path() / "pnputil.exe");
    auto run_in_dir = [&](bool resolve) {
        SpawnOptions o;
        o.args = {"pnputil.exe", "--gtest_list_tests"};
        o.resolve_in_system_folder = resolve;
        auto old = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pi::exec::SpawnResult r;
        try {
            r = spawn_and_capture(o);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        std::filesystem::current_path(old);
        return r;
    };
    auto r = run_in_dir(true);
    EXPECT_EQ(r.stdout_text.find("SpawnAndCapture."), std::string::npos) << r.stdout_text;
    EXPECT_NE(r.stderr_text.find("winsim pnputil"), std::string::npos) << r.stderr_text;
    // The control: the ordinary search order would have run the plant.
    r = run_in_dir(false);
    EXPECT_NE(r.stdout_text.find("SpawnAndCapture."), std::string::npos) << r.stdout_text;
}

} // namespace
