#!/usr/bin/env bash
# Runner benchmarks: bench/exec/run.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
"$build/bench/exec/exec_bench"
