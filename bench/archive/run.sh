#!/usr/bin/env bash
# bench/archive/run.sh BUILD_DIR: unpacking and writing the benchmark driver package, each beside
# bsdtar doing the same work, on all cores and pinned to two; wall time and peak memory.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$build/bench/archive/archive_bench
runs=${ARCHIVE_BENCH_RUNS:-5}
work=$build/archive-bench
mkdir -p "$work"

python3 "$root/bench/catalogue/make_package.py" "$work/package"
zip=$work/package/mx_driver.zip
files=$work/files # the package unpacked: what both writers archive
if [ ! -f "$work/files.stamp" ] || [ "$zip" -nt "$work/files.stamp" ]; then
  rm -rf "$files" && mkdir -p "$files" && bsdtar -xf "$zip" -C "$files"
  touch "$work/files.stamp"
fi
tops=$(cd "$files" && ls -A)

# measure CMD...: prints "seconds peak-KB" of one run.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}
fresh() { rm -rf "$work/out" && mkdir "$work/out"; }

# Same result as bsdtar's, and an archive that another reader accepts.
fresh && "$tool" extract "$zip" "$work/out" && diff -r "$files" "$work/out" >/dev/null ||
  { echo "extraction differs from bsdtar's" >&2; exit 1; }
"$tool" write "$work/ours.zip" "$files" && unzip -tq "$work/ours.zip" >/dev/null ||
  { echo "written archive fails unzip -t" >&2; exit 1; }

declare -A t m
for pin in all two; do
  pre=()
  [ $pin = two ] && pre=(taskset -c 0,1)
  for ((r = 0; r < runs; r++)); do
    fresh; read -r s k < <(measure "${pre[@]}" bsdtar -xf "$zip" -C "$work/out"); t[x_bsd_$pin]+="$s "; m[x_bsd_$pin]=$k
    fresh; read -r s k < <(measure "${pre[@]}" "$tool" extract "$zip" "$work/out"); t[x_our_$pin]+="$s "; m[x_our_$pin]=$k
    rm -f "$work/bsd.zip"
    # shellcheck disable=SC2086
    read -r s k < <(measure "${pre[@]}" bsdtar --format zip -cf "$work/bsd.zip" -C "$files" $tops)
    t[w_bsd_$pin]+="$s "; m[w_bsd_$pin]=$k
    rm -f "$work/ours.zip"
    read -r s k < <(measure "${pre[@]}" "$tool" write "$work/ours.zip" "$files"); t[w_our_$pin]+="$s "; m[w_our_$pin]=$k
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "package: $(du -m "$zip" | cut -f1) MB compressed, $(du -sm "$files" | cut -f1) MB in" \
  "$(find "$files" -type f | wc -l) files; median of $runs runs"
printf '%-30s %9s %9s %7s %14s\n' "" "bsdtar" "ours" "ratio" "ours peak RSS"
row() { # label key target
  local b o
  b=$(median "${t[${2/X/bsd}]}")
  o=$(median "${t[${2/X/our}]}")
  printf '%-30s %8.2fs %8.2fs %7.2f %11d MB   (target %s)\n' "$1" "$b" "$o" \
    "$(awk -v o="$o" -v b="$b" 'BEGIN {print o / b}')" $(( ${m[${2/X/our}]} / 1024 )) "$3"
}
row "extract, all cores" x_X_all "<= 1.00 with scan and copy"
row "extract, taskset -c 0,1" x_X_two "<= 1.00 with scan and copy"
row "write, all cores" w_X_all "<= 0.60"
row "write, taskset -c 0,1" w_X_two "<= 0.60"
echo "archives: bsdtar $(du -k "$work/bsd.zip" | cut -f1) KB, ours $(du -k "$work/ours.zip" | cut -f1) KB"
