#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (./dev makes it) for <seconds>, at most <jobs> at a time
# (one process each), then prints the executions of each. Any finding fails the run and leaves
# its input in <fuzz build>/artifacts/<target>/.
# Usage: tests/fuzz/run.sh <fuzz build folder> <seconds> [jobs]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIR=${1:?fuzz build folder}
SECS=${2:?seconds}
JOBS=${3:-$(nproc)}
[[ $SECS =~ ^[0-9]+$ ]] || { echo "seconds must be a whole number: $SECS" >&2; exit 2; }
[[ $JOBS =~ ^[1-9][0-9]*$ ]] || { echo "jobs must be a number above 0: $JOBS" >&2; exit 2; }
[ -f "$DIR/tests/fuzz/targets.txt" ] || { echo "$DIR is not a fuzz build (no tests/fuzz/targets.txt)" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Scratch files of the targets (extracted archives, decoded files) go to a folder of this run.
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/pi_fuzz_XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

STARTED=$SCRATCH/started
touch "$STARTED"
failed=0
report() { # name status
  local name=$1
  if [ "$2" -eq 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$DIR/logs/$name.log" | tail -1)
    units=$(find "$DIR/corpus/$name" -type f | wc -l)
    printf 'fuzz %-22s %12s executions in %ss, corpus %s\n' "$name" "${runs:-?}" "$SECS" "$units"
  else
    failed=1
    echo "fuzz $name: FAILED (log: $DIR/logs/$name.log)"
    grep -m1 -A30 -E '^==[0-9]+==|runtime error|ERROR: libFuzzer|deadly signal' "$DIR/logs/$name.log" ||
      tail -30 "$DIR/logs/$name.log"
    find "$DIR/artifacts/$name" -type f -newer "$STARTED" | sed 's|^|  artifact: |'
  fi
}

names=() pids=()
wait_oldest() {
  local status=0
  wait "${pids[0]}" || status=$?
  report "${names[0]}" "$status"
  names=("${names[@]:1}") pids=("${pids[@]:1}")
}
count=0
while read -r name flags; do
  [ -n "$name" ] || continue
  count=$((count + 1))
  [ ${#pids[@]} -lt "$JOBS" ] || wait_oldest
  mkdir -p "$DIR/corpus/$name" "$DIR/artifacts/$name" "$DIR/logs"
  echo "fuzz $name: started"
  # The first corpus folder collects what the run finds; the committed seeds are only read.
  # shellcheck disable=SC2086
  TMPDIR=$SCRATCH "$DIR/tests/fuzz/$name" -max_total_time="$SECS" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 $flags -artifact_prefix="$DIR/artifacts/$name/" \
    "$DIR/corpus/$name" "$ROOT/tests/fuzz/corpus/$name" >"$DIR/logs/$name.log" 2>&1 &
  names+=("$name") pids+=($!)
done <"$DIR/tests/fuzz/targets.txt"
[ "$count" -gt 0 ] || { echo "no fuzz targets in $DIR/tests/fuzz/targets.txt" >&2; exit 1; }
while [ ${#pids[@]} -gt 0 ]; do wait_oldest; done
exit $failed
