// Paired timing inside a benchmark program: the two sides run alternately, the order swapped from
// one pair to the next so that a change in the machine's load falls on both; one unpaired warm-up
// run of each comes first. A figure is the median over the pairs with its range, never the
// fastest run of one side.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pi::bench {

struct Pairs {
    std::vector<double> ours, ref; // seconds per run, pair by pair
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// `before` runs ahead of every run, untimed (fresh folders and the like).
inline Pairs run_pairs(int pairs, const std::function<void()>& ours, const std::function<void()>& ref,
                       const std::function<void()>& before = {}) {
    using Clock = std::chrono::steady_clock;
    auto timed = [&](const std::function<void()>& f) {
        if (before) before();
        auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    timed(ours);
    timed(ref);
    Pairs p;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            p.ours.push_back(timed(ours));
            p.ref.push_back(timed(ref));
        } else {
            p.ref.push_back(timed(ref));
            p.ours.push_back(timed(ours));
        }
    }
    return p;
}

struct Target {
    bool at_most; // the ratio must stay at or below `value` (else at or above)
    double value;
};

// Prints one line: both medians, the ratio ours/ref (or ref/ours with `inverse`, for speeds) as
// median and range, and the target as met (the whole range), median met, or MISSED. Returns
// whether the median meets the target.
inline bool report(const std::string& label, const Pairs& p, Target target, bool inverse = false,
                   double scale = 1e3, const char* unit = "ms") {
    std::vector<double> r;
    for (std::size_t i = 0; i < p.ours.size(); ++i)
        r.push_back(inverse ? p.ref[i] / p.ours[i] : p.ours[i] / p.ref[i]);
    auto ok = [&](double x) { return target.at_most ? x <= target.value : x >= target.value; };
    double m = median(r);
    const char* state = std::all_of(r.begin(), r.end(), ok) ? "met"
                        : ok(m)                             ? "median met, range crosses it"
                                                            : "MISSED";
    std::printf("%-34s ours %8.2f %s  ref %8.2f %s  %s %.2f [%.2f-%.2f] over %zu pairs  target %s %.2f: %s\n",
                label.c_str(), median(p.ours) * scale, unit, median(p.ref) * scale, unit,
                inverse ? "speed ratio" : "ratio", m, *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()), r.size(), target.at_most ? "<=" : ">=", target.value,
                state);
    std::fflush(stdout);
    return ok(m);
}

} // namespace pi::bench
