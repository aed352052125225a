#!/usr/bin/env bash
# Runs every benchmark topic against the given build folder; a topic that fails or misses a
# target is named at the end, after the others have run.
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
echo "load: $(uptime)"
failed=()
for t in "$here"/*/run.sh; do
  topic=$(basename "$(dirname "$t")")
  echo "== $topic"
  bash "$t" "$build" || failed+=("$topic")
done
echo "load: $(uptime)"
[ ${#failed[@]} -eq 0 ] || { echo "benchmarks failed or missed a target: ${failed[*]}"; exit 1; }
