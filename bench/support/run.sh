#!/usr/bin/env bash
# The support-file export with the benchmark driver package in the resource folder, side by side
# with bsdtar writing the same files as a ZIP (deflate at zlib's default level, as ours), on all
# cores and pinned to two. Target: ours <= 0.6x bsdtar's time, peak memory < 64 MB.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$build/bench/support/export_bench
data=$build/bench-data
work=$build/bench-support
rounds=${ROUNDS:-3}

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

# run NAME CMD...: elapsed seconds and peak resident KB of one run, appended to $work/NAME.
run() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null
  cat "$work/t" >>"$work/$name"
}
best() { sort -n "$work/$1" | head -1 | cut -d' ' -f1; }
peak() { sort -n -k2 "$work/$1" | tail -1 | cut -d' ' -f2; }

status=0
for pin in all two; do
  pre=()
  [ $pin = two ] && pre=(taskset -c 0,1)
  rm -f "$work/ours" "$work/bsdtar"
  for _ in $(seq "$rounds"); do
    rm -f "$work/out.zip" "$work/ref.zip"
    run ours "${pre[@]}" "$exe" export "$work/res" "$work/run" "$work/out.zip"
    (cd "$work/stage" && run bsdtar "${pre[@]}" bsdtar --format zip -cf "$work/ref.zip" "${files[@]}")
  done
  o=$(best ours); b=$(best bsdtar); m=$(peak ours)
  ratio=$(python3 -c "print('%.2f' % ($o / $b))")
  ok=$(python3 -c "print('met' if $o <= 0.6 * $b and $m < 65536 else 'MISSED')")
  [ "$ok" = met ] || status=1
  printf 'support export (%s cores): ours %.2f s, bsdtar %.2f s, ratio %s (target <= 0.60); peak %d KB (target < 65536); %s\n' \
    "$pin" "$o" "$b" "$ratio" "$m" "$ok"
  printf '  archive sizes: ours %d bytes, bsdtar %d bytes\n' "$(stat -c %s "$work/out.zip")" "$(stat -c %s "$work/ref.zip")"
done
unzip -tq "$work/out.zip" >/dev/null
[ $status -eq 0 ] || echo "support export: target missed"
