#!/usr/bin/env bash
# Builds the fuzz targets in <build root>/fuzz and runs every target for <seconds>, all at once
# (one process each), then prints the executions of each. Any finding fails the run and leaves
# its input in <build root>/fuzz/artifacts/<target>/.
# Usage: tests/fuzz/run.sh <build root> <seconds>
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=${1:?build root}
SECS=${2:-60}
[[ $SECS =~ ^[0-9]+$ ]] || { echo "seconds must be a whole number: $SECS" >&2; exit 2; }
DIR=$B/fuzz

[ -f "$DIR/build.ninja" ] || cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPI_FUZZ=ON -DPI_SANITIZE=address,undefined -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$DIR" --target fuzzers -j "${PI_JOBS:-$(nproc)}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Scratch files of the targets (extracted archives, decoded files) go to a folder of this run.
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/pi_fuzz_XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

STARTED=$SCRATCH/started
touch "$STARTED"
names=() pids=()
while read -r name flags; do
  [ -n "$name" ] || continue
  mkdir -p "$DIR/corpus/$name" "$DIR/artifacts/$name" "$DIR/logs"
  # The first corpus folder collects what the run finds; the committed seeds are only read.
  # shellcheck disable=SC2086
  TMPDIR=$SCRATCH "$DIR/tests/fuzz/$name" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 $flags -artifact_prefix="$DIR/artifacts/$name/" \
    "$DIR/corpus/$name" "$ROOT/tests/fuzz/corpus/$name" >"$DIR/logs/$name.log" 2>&1 &
  names+=("$name") pids+=($!)
done <"$DIR/tests/fuzz/targets.txt"
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets" >&2; exit 1; }

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$DIR/logs/$name.log" | tail -1)
    units=$(find "$DIR/corpus/$name" -type f | wc -l)
    printf 'fuzz %-22s %12s executions in %ss, corpus %s\n' "$name" "${runs:-?}" "$SECS" "$units"
  else
    failed=1
    echo "fuzz $name: FAILED (log: $DIR/logs/$name.log)"
    grep -m1 -A30 -E '^==[0-9]+==|runtime error|ERROR: libFuzzer|deadly signal' "$DIR/logs/$name.log" || tail -30 "$DIR/logs/$name.log"
    find "$DIR/artifacts/$name" -type f -newer "$STARTED" | sed 's|^|  artifact: |'
  fi
done
exit $failed
