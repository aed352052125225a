// The runner's cost against the least a child can cost.
//   1. run_process of a child that exits at once, against a bare spawn-and-wait of the same child
//      (no pipes, no log, no decoding).
//   2. run_process of a child writing 8 MB to each pipe, against the same 16 MB on one pipe.
// Each figure is the median of several rounds, the two sides taken in turn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/log.h"
#include "exec/runner.h"
#include "os/os.h"
#include "sim/platform.h"

using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds per call of each side, measured in alternating rounds.
std::pair<double, double> compare(int rounds, int calls, const std::function<void()>& a,
                                  const std::function<void()>& b) {
    std::vector<double> ta, tb;
    for (int r = 0; r <= rounds; ++r) { // round 0 warms up and is not counted
        auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i)
            a();
        auto t1 = Clock::now();
        for (int i = 0; i < calls; ++i)
            b();
        auto t2 = Clock::now();
        if (r == 0) continue;
        ta.push_back(std::chrono::duration<double>(t1 - t0).count() / calls);
        tb.push_back(std::chrono::duration<double>(t2 - t1).count() / calls);
    }
    return {median(ta), median(tb)};
}

bool report(const char* what, const char* a_name, double a, const char* b_name, double b) {
    double ratio = a / b;
    std::printf("%s\n  %-34s %9.3f ms\n  %-34s %9.3f ms\n  ratio %.2fx (target <= 1.30x) %s\n", what, a_name,
                a * 1e3, b_name, b * 1e3, ratio, ratio <= 1.3 ? "ok" : "MISSED");
    return ratio <= 1.3;
}

} // namespace

int main() {
    const std::filesystem::path child = WINSIM_CHILD;
    auto log_dir = pi::os::temp_folder() / "pi_exec_bench";
    std::filesystem::create_directories(log_dir);
    pi::log::open(log_dir / "bench.log"); // the program always logs; so does the bench
    bool ok = true;

    auto [run, bare] = compare(
        9, 40, [&] { pi::exec::run_process({pi::os::utf8(child)}); },
        [&] { pi::winsim::run_and_wait(child, ""); });
    ok &= report("Per call, trivial child:", "run_process", run, "bare spawn and wait", bare);

    const std::string mb8 = std::to_string(8 << 20), mb16 = std::to_string(16 << 20);
    auto [two, one] = compare(
        7, 1,
        [&] {
            pi::exec::run_process({pi::os::utf8(child), "fill", mb8, mb8});
        },
        [&] {
            pi::exec::run_process({pi::os::utf8(child), "fill", mb16, "0"});
        });
    ok &= report("16 MB of output:", "8 MB on each of both pipes", two, "16 MB on standard output", one);

    pi::log::close();
    std::filesystem::remove_all(log_dir);
    return ok ? 0 : 1;
}
