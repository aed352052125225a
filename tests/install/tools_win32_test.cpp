// The staging tool starts as the runner's tools do: a console tool started by a program without a
// console (a windowed program such as ours) gets no console window of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "exec/child_environment.h"
#include "exec/process.h"
#include "install/tools.h"
#include "os/os.h"

namespace {

constexpr const char* PROBE = "PI_CONSOLE_PROBE";

std::string probe_mode() {
    const char* mode = std::getenv(PROBE);
    return mode ? mode : "";
}

std::uint32_t run_self(const std::string& mode, const char* test) {
    pi::exec::pass_to_tools(PROBE); // children get none of our variables but those passed
    ::_putenv_s(PROBE, mode.c_str());
    pi::exec::SpawnOptions o;
    o.args = {pi::os::utf8(pi::os::executable_path()), std::string("--gtest_filter=") + test};
    auto code = pi::exec::spawn_and_capture(o).exit_code;
    ::_putenv_s(PROBE, "");
    return code;
}

// Started by the parent below: the exit code tells whether this process has a console window.
TEST(ConsoleProbe, Child) {
    if (probe_mode() != "child") GTEST_SKIP() << "runs as the probe's child";
    std::exit(::GetConsoleWindow() ? 7 : 3);
}

// Started by the test: gives up its console, as a windowed program has none, then starts the
// child as the staging tool is started, or plainly for the control.
TEST(ConsoleProbe, Parent) {
    const std::string mode = probe_mode();
    if (mode != "staging" && mode != "plain") GTEST_SKIP() << "runs as the probe";
    ::FreeConsole();
    pi::exec::pass_to_tools(PROBE);
    ::_putenv_s(PROBE, "child");
    const std::vector<std::string> args{pi::os::utf8(pi::os::executable_path()),
                                        "--gtest_filter=ConsoleProbe.Child"};
    if (mode == "staging")
        std::exit(static_cast<int>(pi::install::real_tools().run_unlogged(args).exit_code));
    pi::exec::SpawnOptions o;
    o.args = args;
    std::exit(static_cast<int>(pi::exec::spawn_and_capture(o).exit_code));
}

TEST(StagingTool, GetsNoConsoleWindowOfItsOwn) {
    EXPECT_EQ(run_self("plain", "ConsoleProbe.Parent"), 7u); // the control: a plain start gets one
    EXPECT_EQ(run_self("staging", "ConsoleProbe.Parent"), 3u);
}

} // namespace
