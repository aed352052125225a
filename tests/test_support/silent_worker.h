// A worker that has not reported within a rig's bound ends the test program, after printing the
// log: destroying the controller would wait for that worker for good, or pull the controller from
// under it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/os.h"
#include "test_support/files.h"

namespace pi::test {

inline constexpr std::chrono::seconds WORKER_BOUND{240};

[[noreturn]] inline void end_for_silent_worker(const std::string& worker, const std::filesystem::path& log,
                                               std::chrono::seconds bound) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s%s%s: the %s worker has not reported within %lld s; ending the test program.\n",
                 test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "",
                 worker.c_str(), static_cast<long long>(bound.count()));
    if (std::error_code ec; std::filesystem::exists(log, ec))
        std::fprintf(stderr, "---- the program's log, %s\n%s---- end of the log\n", os::utf8(log).c_str(),
                     read_file(log).c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace pi::test
