#!/usr/bin/env bash
# Driver preparation and INF scan benchmarks: bench/catalogue/run.sh <build dir>
# prepare_drivers runs as its own process each time, as the program prepares once per start,
# paired with bsdtar unpacking the same package and with the floor (the copy, the package read
# through and the same files written from memory by as many threads), on all the CPUs this
# process may use and pinned to two of them; the release's path (the package pinned) against the
# development build's; the copy by reading and writing against the system's copy; the system's
# SHA-256 against openssl's on one CPU; then its peak memory alone on the package and on ones
# four and sixteen times larger, the largest also with a deep workspace path.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=$build/bench_data/catalogue
bench=$build/bench/catalogue/catalogue_bench
work=$data/work
paired=(python3 "$here/../paired.py" --pairs "${CATALOGUE_BENCH_PAIRS:-7}")
source "$here/../cpus.sh"
python3 "$here/make_package.py" "$data" || exit 1
mkdir -p "$work"
status=0

# The previous run's tree is removed and flushed first, so that its writeback falls on neither side.
fresh="rm -rf '$work/ws' '$work/ref' && mkdir '$work/ws' '$work/ref' && sync"
zip=$data/mx_driver.zip
pin=$(sha256sum "$zip" | cut -d' ' -f1)
echo "package: $(du -m "$zip" | cut -f1) MB; ours: prepare_drivers (copy, unpack, scan); CPUs: all" \
  "$BENCH_ALL_CPUS, two: $BENCH_TWO_CPUS; load: $(uptime | sed 's/.*load average/load average/')"
for pin_to in all two; do
  pre=()
  bsd_target=0.50 floor_target=1.35
  if [ $pin_to = two ]; then pre=(taskset -c "$BENCH_TWO_CPUS"); bsd_target=0.60 floor_target=1.50; fi
  "${paired[@]}" --target "<=:$bsd_target" --prep "$fresh" "prepare vs bsdtar, $pin_to CPUs" -- \
    "${pre[@]}" "$bench" prepare "$zip" "$work/ws" -- \
    "${pre[@]}" bsdtar -xf "$zip" -C "$work/ref" || status=1
  "${paired[@]}" --target "<=:$floor_target" --prep "$fresh" "prepare vs the floor, $pin_to CPUs" -- \
    "${pre[@]}" "$bench" prepare "$zip" "$work/ws" -- \
    "${pre[@]}" "$bench" floor "$zip" "$work/ref" || status=1
  "${paired[@]}" --target "<=:1.30" --prep "$fresh" "release (pinned) vs development, $pin_to CPUs" -- \
    "${pre[@]}" "$bench" prepare "$zip" "$work/ws" "$pin" -- \
    "${pre[@]}" "$bench" prepare "$zip" "$work/ws" || status=1
done
"${paired[@]}" --prep "$fresh" "copy: read and write vs the system's" -- \
  "$bench" copy-rw "$zip" "$work/ws/copy" -- "$bench" copy-system "$zip" "$work/ref/copy" || status=1
one=(taskset -c "${BENCH_TWO_CPUS##*,}")
"${paired[@]}" --target "<=:1.10" "SHA-256 of the package vs openssl, one CPU" -- \
  "${one[@]}" "$bench" sha256 "$zip" -- "${one[@]}" openssl dgst -sha256 "$zip" || status=1
"$bench" scan-vs-decode "$data/models_20000.inf" || status=1

# The deep path: the workspace as deep as the limits on paths leave room for the package's own.
deep=$work/$(printf 'deep_workspace_folder_%02d/' $(seq 1 5))
for run in 1 4 16 16deep; do
  scale=${run%deep}
  zip=$data/mx_driver.zip
  if [ "$scale" != 1 ]; then
    python3 "$here/make_package.py" "$data/x$scale" "$scale" || exit 1
    zip=$data/x$scale/mx_driver.zip
  fi
  eval "$fresh"
  ws=$work/ws
  [ "$run" = 16deep ] && { ws=$deep; mkdir -p "$ws"; }
  kb=$(/usr/bin/time -q -f %M "$bench" prepare "$zip" "$ws" 2>&1 >/dev/null | tail -n 1)
  [[ $kb =~ ^[0-9]+$ ]] || { echo "prepare_drivers failed on the package x$run: $kb"; status=1; continue; }
  verdict=met
  [ "$kb" -lt $((32 * 1024)) ] || { verdict=MISSED; status=1; }
  awk -v kb="$kb" -v s="$run" -v mb="$(du -m "$zip" | cut -f1)" -v v="$verdict" -v d="${#ws}" \
    'BEGIN { printf "peak memory of prepare_drivers, package x%s (%d MB), workspace path %d bytes: %.1f MiB  target < 32 MiB: %s\n", s, mb, d, kb / 1024, v }'
done
rm -rf "$work"
exit $status
