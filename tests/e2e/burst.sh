#!/usr/bin/env bash
# Many copies of the worker-heavy Windows tests at once under Wine, with busy loops beside them,
# to show that none stalls: each copy must end, passed, within its bound.
# Usage: tests/e2e/burst.sh <windows build dir> [rounds] [copies] [busy loops]
# Run it after ./dev test-windows (which makes the prefix); everything runs under nice.
set -uo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-10} copies=${3:-24} loops=${4:-4}
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run=(nice -n 19 setarch "$(uname -m)" -R)
out=$build/burst
rm -rf "$out" && mkdir -p "$out"
"${run[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true
"${run[@]}" wine wineboot </dev/null >/dev/null 2>&1 || true

busy=()
for _ in $(seq "$loops"); do nice -n 19 bash -c 'while :; do :; done' & busy+=($!); done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT

declare -A program=([fault_table]=tests/e2e/fault_table_tests.exe [app_install]=tests/ui/install_app_tests.exe)
declare -A filter=([fault_table]='FaultTable/DriverPreparation.*:FaultTable.*:FaultTable/FoldersThatCannotBeCreated.*:FaultTable/EntriesNotOurs.*'
  [app_install]='AppInstall.*')
declare -A passed failed
for round in $(seq "$rounds"); do
  pids=() names=()
  for kind in fault_table app_install; do
    for n in $(seq "$copies"); do
      log=$out/$kind-$round-$n.log
      GTEST_FILTER=${filter[$kind]} timeout 900 "${run[@]}" wine "$build/${program[$kind]}" >"$log" 2>&1 </dev/null &
      pids+=($!) names+=("$kind")
    done
  done
  for i in "${!pids[@]}"; do
    kind=${names[$i]}
    if wait "${pids[$i]}"; then passed[$kind]=$(( ${passed[$kind]:-0} + 1 )); else failed[$kind]=$(( ${failed[$kind]:-0} + 1 )); fi
  done
  echo "round $round: load $(cut -d' ' -f1-3 /proc/loadavg); fault table ${passed[fault_table]:-0} passed, ${failed[fault_table]:-0} failed; AppInstall ${passed[app_install]:-0} passed, ${failed[app_install]:-0} failed"
done
bad=$(grep -L '^\[  PASSED  \]' "$out"/*.log | wc -l)
echo "$(( rounds * copies * 2 - bad )) passed, $bad failed (logs in $out)"
[ "$bad" -eq 0 ]
