#!/usr/bin/env bash
# What ./dev test runs beyond the native, ASan/UBSan and Windows suites: the native suite under
# ThreadSanitizer, then a short run of every fuzz target. Usage: tests/extra-runs.sh <build root>
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:?build root}
DIR=$B/tsan

[ -f "$DIR/build.ninja" ] || cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPI_SANITIZE=thread -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$DIR" -j "${PI_JOBS:-$(nproc)}"
# clang 14's ThreadSanitizer cannot place its shadow memory under the address-space randomisation
# of newer kernels; without randomisation it always can.
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4" \
  "${norandom[@]}" ctest --test-dir "$DIR" --output-on-failure -j "${PI_JOBS:-$(nproc)}" -LE nosan

"$ROOT/tests/fuzz/run.sh" "$B" "${PI_FUZZ_SECONDS:-10}"
