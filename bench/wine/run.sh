#!/usr/bin/env bash
# bench/wine/run.sh <build dir>: the Windows program's start under Wine, launch to "Ready.", as
# users meet it: with the 64 MB benchmark package against the shipped one, interleaved, on all
# the CPUs this process may use and pinned to two of them. The Windows build is PI_WIN64_BUILD,
# run in the prefix WINEPREFIX with winsim as its tools, on DISPLAY (./dev bench sets all three
# up). Against PI_BENCH_BEFORE, another build's bin folder (./dev bench builds the earlier head's,
# bench/wine/baseline.sh), this exe is also timed on the 64 MB package, on all the CPUs and on two,
# target <= 1.0: no slower than before; and with the shipped package, where only the start itself
# differs. Without one those rows are skipped, saying why (PI_BENCH_BEFORE_MISSING; a failed build
# of the earlier head, PI_BENCH_BEFORE_FAILED=1, fails the topic).
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
win=${PI_WIN64_BUILD:?PI_WIN64_BUILD must name the Windows build}
: "${WINEPREFIX:?WINEPREFIX must name the prefix}" "${DISPLAY:?DISPLAY must be set}"
source "$here/../cpus.sh"
python3 "$here/../catalogue/make_package.py" "$build/bench_data/catalogue" || exit 1
work=$build/wine-bench
rm -rf "$work" && mkdir -p "$work"
stage() { # folder exe-folder package
  mkdir -p "$1"
  cp "$2/PrinterInstaller.exe" "$win/bin/favicon.ico" "$win/bin/BLK.jpg" "$1/"
  cp "$3" "$1/mx_driver.zip"
}
stage "$work/big" "$win/bin" "$build/bench_data/catalogue/mx_driver.zip"
stage "$work/shipped" "$win/bin" "$win/bin/mx_driver.zip"
echo "Wine: launch to \"Ready.\"; 64 MB package $(du -m "$work/big/mx_driver.zip" | cut -f1) MB, shipped" \
  "$(du -k "$work/shipped/mx_driver.zip" | cut -f1) KB; load: $(uptime | sed 's/.*load average/load average/')"
launch=(python3 "$here/launch.py" --pairs "${WINE_BENCH_PAIRS:-7}")
# Wine without address-space randomisation where it may be turned off, as ./dev runs it.
wine=wine
setarch "$(uname -m)" -R true 2>/dev/null && wine="setarch $(uname -m) -R wine"
export PI_WINE=$wine
status=0
# Preparing the 64 MB package is the whole difference. Measured at 5.0 to 5.9 (load 25 to 30);
# with a system call per entry on top of writing (an identity query, an open per listed entry)
# it was 9.9 [5.7-12.6].
"${launch[@]}" --target "<=:7.0" "64 MB vs shipped, all CPUs" "$work/big" "$work/shipped" || status=1
PI_WINE="taskset -c $BENCH_TWO_CPUS $wine" "${launch[@]}" --target "<=:7.0" \
  "64 MB vs shipped, CPUs $BENCH_TWO_CPUS" "$work/big" "$work/shipped" || status=1
if [ -n "${PI_BENCH_BEFORE:-}" ]; then
  stage "$work/before" "$PI_BENCH_BEFORE" "$build/bench_data/catalogue/mx_driver.zip"
  stage "$work/before-shipped" "$PI_BENCH_BEFORE" "$win/bin/mx_driver.zip"
  "${launch[@]}" --target "<=:1.0" "64 MB: this build vs before" "$work/big" "$work/before" || status=1
  PI_WINE="taskset -c $BENCH_TWO_CPUS $wine" "${launch[@]}" --target "<=:1.0" \
    "64 MB: vs before, CPUs $BENCH_TWO_CPUS" "$work/big" "$work/before" || status=1
  # The start itself, the package aside: the shipped one decides nothing. A start of a quarter of a
  # second varies by a tenth from one pair to the next, so this row takes twice the pairs (15 s).
  python3 "$here/launch.py" --pairs "${WINE_BENCH_SHIPPED_PAIRS:-15}" --target "<=:1.05" \
    "shipped: this build vs before" "$work/shipped" "$work/before-shipped" || status=1
else
  echo "Rows against the earlier head skipped: ${PI_BENCH_BEFORE_MISSING:-PI_BENCH_BEFORE names no earlier build}"
  [ "${PI_BENCH_BEFORE_FAILED:-}" = 1 ] && status=1
fi
rm -rf "$work"
exit $status
