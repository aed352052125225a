// The runner against real children (winsim's echo-args and child personalities).
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "exec/quoting.h"
#include "exec/runner.h"
#include "exec/support.h"
#include "sim/platform.h"
#include "text/text.h"

namespace {

using pi::exec::CommandResult;
using pi::exec::run_process;
using pi::exec::RunOptions;
using pi::test::child;
using Args = std::vector<std::string>;

Args with_child(Args commands) {
    commands.insert(commands.begin(), child());
    return commands;
}

TEST(RunProcess, ArgumentsCrossTheProcessBoundaryUnchanged) {
    const std::vector<std::string> cases[] = {
        {"plain"},
        {"Type 3 - User Mode"},
        {""},
        {"", "", "x"},
        {"tab\tinside", "\ttab first"},
        {"say \"hi\"", "\"", "\"\"", "a\"b"},
        {"a\\\"b", "a\\\\\"b", "\\\"", "\\\\\"\\\\"},
        {"C:\\dir\\", "C:\\my dir\\", "C:\\my dir\\\\", "\\\\server\\share\\"},
        {"back\\slash\\\\inside", "\\", "\\\\", " \\"},
        {"caf\xC3\xA9", "\xD0\x96\xD0\xB8\xD0\xB2", "\xF0\x9F\x98\x80 smile",
         "\xE2\x80\x99quote\xE2\x80\x99"},
        {"O'Brien's printer", "  leading and trailing  "},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Args args{pi::test::echo_args()};
        args.insert(args.end(), cases[i].begin(), cases[i].end());
        CommandResult r = run_process(args);
        auto echo = pi::test::parse_echo(r.stdout_text);
        EXPECT_EQ(echo.args, cases[i]) << "case " << i;
        if (pi::os::is_windows()) {
            EXPECT_EQ(echo.command_line, pi::exec::quote_command_line(args)) << "case " << i;
        }
    }
}

TEST(RunProcess, ExitCodesAreJudgedAsUnsignedValues) {
    struct Case {
        std::uint32_t code;
        RunOptions options;
        bool fails;
    } cases[] = {
        {0, {}, false},
        {3, {.check = false}, false},
        {3, {.ok_returncodes = {0, 3}}, false},
        {1, {.ok_returncodes = {0, 3}}, true},
        {3, {}, true},
        {259, {.check = false}, false},
        {259, {}, true},
        {3010, {.ok_returncodes = {0, 3010}}, false},
        {3010, {}, true},
        {2147483649u, {.check = false}, false},
        {2147483649u, {.ok_returncodes = {2147483649u}}, false},
        {4294967295u, {}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A POSIX exit status has eight bits; the full values cross only on Windows.
        if (!pi::os::is_windows() && c.code > 255) continue;
        Args args = with_child({"err", "detail text", "exit", std::to_string(c.code)});
        if (c.fails) {
            try {
                run_process(args, c.options);
                ADD_FAILURE() << "case " << i << ": no failure";
            } catch (const pi::InstallError& e) {
                EXPECT_EQ(std::string(e.what()), "Command failed with exit code " + std::to_string(c.code) +
                                                     ": " + pi::exec::join_arguments(args) + "\ndetail text")
                    << "case " << i;
            }
        } else {
            EXPECT_EQ(run_process(args, c.options).exit_code, c.code) << "case " << i;
        }
    }
}

TEST(RunProcess, FailureDetailIsStderrElseStdoutTrimmed) {
    struct Case {
        Args output;
        std::string detail;
    } cases[] = {
        {{"err", "  boom \r\n", "out", "ignored"}, "boom"},
        {{"out", " \r\n from stdout \n"}, "from stdout"},
        // Standard error of white space alone is not empty: it is chosen, and trims to nothing.
        {{"err", " \r\n\t", "out", "text"}, ""},
        {{}, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Args args = with_child(cases[i].output);
        args.insert(args.end(), {"exit", "1"});
        try {
            run_process(args);
            ADD_FAILURE() << "case " << i << ": no failure";
        } catch (const pi::InstallError& e) {
            EXPECT_EQ(std::string(e.what()), "Command failed with exit code 1: " +
                                                 pi::exec::join_arguments(args) + "\n" + cases[i].detail)
                << "case " << i;
        }
    }
}

TEST(RunProcess, LogsTheCommandAndNonEmptyOutputAtDebug) {
    struct Case {
        Args output;
        std::vector<std::string> lines; // after the "Running process" line
    } cases[] = {
        {{}, {}},
        {{"out", "  \r\n \n"}, {"DEBUG: stdout: "}},
        {{"out", " two\r\nlines \n", "err", "\t"}, {"DEBUG: stdout: two\nlines", "DEBUG: stderr: "}},
        {{"err", "only error\n"}, {"DEBUG: stderr: only error"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        pi::test::CapturedLog log;
        Args args = with_child(cases[i].output);
        run_process(args, {.check = false});
        // The arguments' CR and tab are escaped like every control; the records hold LF line ends.
        std::vector<std::string> want{
            "DEBUG: Running process: " +
            pi::text::normalize_newlines(pi::log::to_log_encoding(pi::exec::join_arguments(args)))};
        want.insert(want.end(), cases[i].lines.begin(), cases[i].lines.end());
        EXPECT_EQ(log.records(), want) << "case " << i;
    }
}

TEST(RunProcess, OutputIsDecodedFromTheAnsiCodePageWithLineFeeds) {
    // CR LF, lone CR, LF; then E9 and 80, which are é and € in code page 1252, and 81, which
    // it leaves undefined.
    auto r = run_process(with_child({"out-hex", "610d0a620d630a", "err-hex", "e9800d81"}));
    EXPECT_EQ(r.stdout_text, "a\nb\nc\n");
    if (pi::os::ansi_code_page() == 1252) {
        EXPECT_EQ(r.stderr_text, "\xC3\xA9\xE2\x82\xAC\n\xEF\xBF\xBD");
    }
}

TEST(RunProcess, ReadsMegabytesOnBothPipesAtOnce) {
    const std::size_t size = 4 << 20;
    auto r = run_process(with_child({"fill", std::to_string(size), std::to_string(size + 1000)}));
    ASSERT_EQ(r.stdout_text.size(), size);
    ASSERT_EQ(r.stderr_text.size(), size + 1000);
    const std::string line = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\n";
    for (std::size_t at : {std::size_t(0), size / 2 + 64 * 7, size - 64})
        EXPECT_EQ(r.stdout_text.substr(at, 64), line) << at;
    EXPECT_EQ(r.stderr_text.substr(size, 64), line);
}

TEST(RunProcess, ChildGetsAStandardInput) {
    EXPECT_EQ(run_process(with_child({"stdin"})).stdout_text, "stdin: yes\n");
}

// Waits until no process holds the lock; false if one still does when `bound` has passed.
bool wait_until_unlocked(const std::filesystem::path& lock, std::chrono::seconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (pi::winsim::is_locked(lock)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The limit ends the child and the grandchild that holds its pipes: the call returns without
// waiting for the grandchild to let go, and the grandchild is ended, not left running. The
// grandchild holds a lock while it lives and touches "done" just before it would end by itself;
// the child touches "spawned" once the grandchild holds its lock. A limit that passes before
// that proves nothing, so the limit grows until the tree was whole when it passed.
TEST(RunProcess, TimeOutEndsTheWholeTree) {
    struct Case {
        const char* name;
        bool child_sleeps;
    } cases[] = {{"child and grandchild sleep", true}, {"child ends, grandchild holds the pipes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool whole_tree = false;
        for (int limit = 1; limit <= 16 && !whole_tree; limit *= 2) {
            pi::test::TempDir dir;
            const std::string lock = pi::os::utf8(dir.path() / "grandchild.lock"),
                              done = pi::os::utf8(dir.path() / "grandchild.done");
            const auto spawned = dir.path() / "spawned";
            Args args = with_child({"grandchild", "6", "lock", lock, "sleep", "20", "touch", done,
                                    "wait-locked", lock, "touch", pi::os::utf8(spawned)});
            if (c.child_sleeps) args.insert(args.end(), {"sleep", "60"});
            pi::test::CapturedLog log;
            try {
                run_process(args, {.timeout = limit, .check = false});
                ADD_FAILURE() << "no time-out";
            } catch (const pi::CommandTimeout& e) {
                EXPECT_EQ(std::string(e.what()), "Command '" + pi::exec::format_argument_list(args) +
                                                     "' timed out after " + std::to_string(limit) +
                                                     " seconds");
            }
            EXPECT_FALSE(std::filesystem::exists(done)) << "the call waited for the grandchild";
            EXPECT_EQ(log.records().size(), 1u); // no output lines after a time-out
            whole_tree = std::filesystem::exists(spawned);
            // Gone either way by then: ended at the limit, or at the end of its own sleep.
            ASSERT_TRUE(wait_until_unlocked(lock, std::chrono::seconds(60)));
            EXPECT_FALSE(std::filesystem::exists(done)) << "the grandchild lived on";
        }
        EXPECT_TRUE(whole_tree) << "the grandchild never got going within the limits tried";
    }
}

TEST(RunProcess, MissingProgramFailsWithTheSystemsMessage) {
    for (bool check : {true, false}) {
        pi::test::CapturedLog log;
        try {
            run_process({"no-such-tool-4711.exe", "/x"}, {.check = check});
            ADD_FAILURE() << "no failure";
        } catch (const pi::InstallError&) {
            ADD_FAILURE() << "an InstallError";
        } catch (const std::system_error& e) {
            // ERROR_FILE_NOT_FOUND and ENOENT alike; the text is the system's own.
            EXPECT_EQ(e.code().value(), 2);
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{"DEBUG: Running process: no-such-tool-4711.exe /x"});
    }
}

} // namespace
