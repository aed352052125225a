#!/usr/bin/env bash
# bench/archive/run.sh BUILD_DIR: unpacking and writing the benchmark driver package, each beside
# bsdtar doing the same work, on all cores and pinned to two of those this process may use; then
# unpacking with 1, 2, 4, 8 and all threads, on the benchmark package and on one four times
# larger. Paired runs throughout (bench/paired.py): medians and the range of the per-pair ratios
# ours/bsdtar. A missed target fails the topic once the others have run.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=$build/bench/archive/archive_bench
work=$build/archive-bench
paired=(python3 "$root/bench/paired.py" --pairs "${ARCHIVE_BENCH_PAIRS:-7}")
source "$root/bench/cpus.sh"
mkdir -p "$work"

python3 "$root/bench/catalogue/make_package.py" "$work/package"
python3 "$root/bench/catalogue/make_package.py" "$work/package4" 4
zip=$work/package/mx_driver.zip
zip4=$work/package4/mx_driver.zip
files=$work/files # the package unpacked: what both writers archive
if [ ! -f "$work/files.stamp" ] || [ "$zip" -nt "$work/files.stamp" ]; then
  rm -rf "$files" && mkdir -p "$files" && bsdtar -xf "$zip" -C "$files"
  touch "$work/files.stamp"
fi
tops=$(cd "$files" && ls -A)

# The previous run's tree is removed and flushed first, so that its writeback does not fall on the next.
fresh="rm -rf '$work/out' && mkdir '$work/out' && sync"
# Same result as bsdtar's, and an archive that another reader accepts.
eval "$fresh" && "$tool" extract "$zip" "$work/out" && diff -r "$files" "$work/out" >/dev/null ||
  { echo "extraction differs from bsdtar's" >&2; exit 1; }
"$tool" write "$work/ours.zip" "$files" && unzip -tq "$work/ours.zip" >/dev/null ||
  { echo "written archive fails unzip -t" >&2; exit 1; }

echo "package: $(du -m "$zip" | cut -f1) MB compressed, $(du -sm "$files" | cut -f1) MB in" \
  "$(find "$files" -type f | wc -l) files; four times larger: $(du -m "$zip4" | cut -f1) MB compressed"
status=0
for pin in all two; do
  pre=()
  [ $pin = two ] && pre=(taskset -c "$BENCH_TWO_CPUS")
  "${paired[@]}" --target "<=:1.00" --prep "$fresh" "extract, $pin cores" -- \
    "${pre[@]}" "$tool" extract "$zip" "$work/out" -- "${pre[@]}" bsdtar -xf "$zip" -C "$work/out" || status=1
  # shellcheck disable=SC2086
  "${paired[@]}" --target "<=:0.60" --prep-ours "rm -f '$work/ours.zip'" --prep-ref "rm -f '$work/bsd.zip'" \
    "write, $pin cores" -- \
    "${pre[@]}" "$tool" write "$work/ours.zip" "$files" -- \
    "${pre[@]}" bsdtar --format zip -cf "$work/bsd.zip" -C "$files" $tops || status=1
done
echo "archives: bsdtar $(du -k "$work/bsd.zip" | cut -f1) KB, ours $(du -k "$work/ours.zip" | cut -f1) KB"

# The pool size: each thread count against bsdtar on the same package; "default" is the rule
# that extract_zip applies by itself.
for z in "$zip" "$zip4"; do
  name=package; [ "$z" = "$zip4" ] && name="package x4"
  for n in 1 2 4 8 "$(nproc)" default; do
    threads=(); [ "$n" = default ] || threads=("$n")
    "${paired[@]}" --prep "$fresh" "$name, threads $n" -- \
      "$tool" extract "$z" "$work/out" "${threads[@]}" -- bsdtar -xf "$z" -C "$work/out"
  done
done
rm -rf "$work/out"
exit $status
