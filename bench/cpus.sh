# Sourced by the topics' run.sh: BENCH_TWO_CPUS, two of the CPUs this process may run on (the last
# two of its own affinity, or PI_BENCH_CPUS when given), for the two-core rows; BENCH_ALL_CPUS,
# how many it may use.
BENCH_TWO_CPUS=${PI_BENCH_CPUS:-$(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(",".join(map(str, c[-2:])))')}
BENCH_ALL_CPUS=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
[ "$(tr ',' '\n' <<<"$BENCH_TWO_CPUS" | wc -l)" -eq 2 ] || { echo "two CPUs are needed, this process may use: $BENCH_TWO_CPUS" >&2; exit 1; }
