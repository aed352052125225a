#!/usr/bin/env bash
# Driver preparation and INF scan benchmarks: bench/catalogue/run.sh <build dir>
# prepare_drivers runs as its own process each time, as the program prepares once per start,
# paired with bsdtar unpacking the same package, on all cores and pinned to two; then its peak
# memory alone on the package and on ones four and sixteen times larger.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=$build/bench_data/catalogue
bench=$build/bench/catalogue/catalogue_bench
work=$data/work
paired=(python3 "$here/../paired.py" --pairs "${CATALOGUE_BENCH_PAIRS:-7}")
python3 "$here/make_package.py" "$data" || exit 1
mkdir -p "$work"
status=0

# The previous run's tree is removed and flushed first, so that its writeback falls on neither side.
fresh="rm -rf '$work/ws' '$work/bsdtar' && mkdir '$work/ws' '$work/bsdtar' && sync"
echo "package: $(du -m "$data/mx_driver.zip" | cut -f1) MB; ours: prepare_drivers (copy, unpack, scan)," \
  "ref: bsdtar -xf"
for pin in all two; do
  pre=()
  [ $pin = two ] && pre=(taskset -c 0,1)
  "${paired[@]}" --target "<=:0.50" --prep "$fresh" "prepare_drivers, $pin cores" -- \
    "${pre[@]}" "$bench" prepare "$data/mx_driver.zip" "$work/ws" -- \
    "${pre[@]}" bsdtar -xf "$data/mx_driver.zip" -C "$work/bsdtar" || status=1
done
"$bench" scan-vs-decode "$data/models_20000.inf" || status=1

for scale in 1 4 16; do
  zip=$data/mx_driver.zip
  if [ "$scale" != 1 ]; then
    python3 "$here/make_package.py" "$data/x$scale" "$scale" || exit 1
    zip=$data/x$scale/mx_driver.zip
  fi
  eval "$fresh"
  kb=$(/usr/bin/time -q -f %M "$bench" prepare "$zip" "$work/ws" 2>&1 >/dev/null | tail -n 1)
  [[ $kb =~ ^[0-9]+$ ]] || { echo "prepare_drivers failed on the package x$scale: $kb"; status=1; continue; }
  verdict=met
  [ "$kb" -lt $((64 * 1024)) ] || { verdict=MISSED; status=1; }
  awk -v kb="$kb" -v s="$scale" -v mb="$(du -m "$zip" | cut -f1)" -v v="$verdict" \
    'BEGIN { printf "peak memory of prepare_drivers, package x%d (%d MB): %.1f MB  target < 64 MB: %s\n", s, mb, kb / 1024, v }'
done
rm -rf "$work"
exit $status
