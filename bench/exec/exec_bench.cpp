// The runner's cost against the least a child can cost, each from paired runs.
//   1. run_process of a child that exits at once, against a bare spawn-and-wait of the same child
//      (no pipes, no log, no decoding).
//   2. run_process of a child writing 8 MB to each pipe, against the same 16 MB on one pipe.
//   3. run_process of a child writing 16 MB, against capturing the same bytes raw and appending
//      them to a file (no decoding, no log record's formatting): the runner logs what it reads,
//      so the ratio is its own overhead.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "exec/process.h"
#include "exec/runner.h"
#include "log/log.h"
#include "os/os.h"
#include "paired.h"
#include "sim/platform.h"

int main() {
    const std::filesystem::path child = WINSIM_CHILD;
    const std::string c = pi::os::utf8(child);
    auto log_dir = pi::os::temp_folder() / "pi_exec_bench";
    std::filesystem::create_directories(log_dir);
    pi::log::open(log_dir / "bench.log"); // the program always logs; so does the bench
    bool ok = true;
    using pi::bench::report;
    using pi::bench::run_pairs;

    auto trivial = run_pairs(
        9,
        [&] {
            for (int i = 0; i < 40; ++i)
                pi::exec::run_process({c});
        },
        [&] {
            for (int i = 0; i < 40; ++i)
                pi::winsim::run_and_wait(child, "");
        });
    std::printf("times of 40 calls each\n");
    ok &= report("run_process / bare spawn and wait", trivial, {true, 1.3});

    const std::string mb8 = std::to_string(8 << 20), mb16 = std::to_string(16 << 20);
    auto pipes = run_pairs(
        7,
        [&] {
            pi::exec::run_process({c, "fill", mb8, mb8});
        },
        [&] {
            pi::exec::run_process({c, "fill", mb16, "0"});
        });
    ok &= report("16 MB: both pipes / one pipe", pipes, {true, 1.3});

    auto raw = run_pairs(
        7,
        [&] {
            pi::exec::run_process({c, "fill", mb16, "0"});
        },
        [&] {
            pi::exec::SpawnOptions o;
            o.args = {c, "fill", mb16, "0"};
            o.create_no_window = true;
            auto r = pi::exec::spawn_raw(o);
            std::ofstream out(log_dir / "raw.log", std::ios::binary | std::ios::app);
            out.write(r.stdout_bytes.data(), static_cast<std::streamsize>(r.stdout_bytes.size()));
            out.flush();
        },
        [&] { // fresh files each run, so that they do not grow by 16 MB a run
            pi::log::close();
            std::filesystem::remove(log_dir / "bench.log");
            std::filesystem::remove(log_dir / "raw.log");
            pi::log::open(log_dir / "bench.log");
        });
    ok &= report("16 MB: run_process / raw capture appended to a file", raw, {true, 1.5});

    pi::log::close();
    std::filesystem::remove_all(log_dir);
    return ok ? 0 : 1;
}
