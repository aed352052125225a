#!/usr/bin/env bash
# The support-file export with the benchmark driver package in the resource folder, side by side
# with bsdtar writing the same files as a ZIP (deflate at zlib's default level, as ours), on all
# cores and pinned to two of those this process may use, in paired runs (bench/paired.py). Target: ours <= 0.6x bsdtar's time,
# peak memory < 64 MB.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$build/bench/support/export_bench
source "$root/bench/cpus.sh"
data=$build/bench-data
work=$build/bench-support

python3 "$root/bench/catalogue/make_package.py" "$data" >/dev/null
rm -rf "$work"
mkdir -p "$work/res" "$work/run"
ln "$data/mx_driver.zip" "$work/res/mx_driver.zip" 2>/dev/null || cp "$data/mx_driver.zip" "$work/res/"
for f in favicon.ico BLK.jpg; do
  if [ -f "$build/bin/$f" ]; then cp "$build/bin/$f" "$work/res/"; else head -c 60000 /dev/urandom >"$work/res/$f"; fi
done
"$exe" stage "$work/res" "$work/run" "$work/stage"
files=(summary.txt environment.txt printer_snapshot.txt logs/install_20260409_101500.log
  registry/HKLM.reg registry/HKCU.reg resources/mx_driver.zip resources/favicon.ico resources/BLK.jpg)

status=0
for pin in all two; do
  pre=()
  [ $pin = two ] && pre=(taskset -c "$BENCH_TWO_CPUS")
  line=$(python3 "$root/bench/paired.py" --pairs "${PAIRS:-7}" --target "<=:0.60" --cwd "$work/stage" \
    --prep-ours "rm -f '$work/out.zip'" --prep-ref "rm -f '$work/ref.zip'" "support export, $pin cores" -- \
    "${pre[@]}" "$exe" export "$work/res" "$work/run" "$work/out.zip" -- \
    "${pre[@]}" bsdtar --format zip -cf "$work/ref.zip" "${files[@]}") || status=1
  echo "$line"
  peak=$(sed -n 's/.*peak \([0-9]*\) MB.*/\1/p' <<<"$line")
  [ -n "$peak" ] && [ "$peak" -lt 64 ] || { echo "  peak memory ${peak:-unknown} MB (target < 64 MB): MISSED"; status=1; }
  printf '  archive sizes: ours %d bytes, bsdtar %d bytes\n' "$(stat -c %s "$work/out.zip")" "$(stat -c %s "$work/ref.zip")"
done
unzip -tq "$work/out.zip" >/dev/null
exit $status
