#!/usr/bin/env bash
# Driver preparation and INF scan benchmarks: bench/catalogue/run.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=$build/bench_data/catalogue
python3 "$here/make_package.py" "$data"
bench=$build/bench/catalogue/catalogue_bench
status=0
"$bench" prepare-vs-bsdtar "$data/mx_driver.zip" "$data/work" "all cores" || status=1
taskset -c 0,1 "$bench" prepare-vs-bsdtar "$data/mx_driver.zip" "$data/work" "two cores" || status=1
"$bench" scan-vs-decode "$data/models_20000.inf" || status=1
/usr/bin/time -v "$bench" prepare "$data/mx_driver.zip" "$data/work" 2>"$data/time.txt" >/dev/null || {
  cat "$data/time.txt" >&2
  exit 1
}
kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$data/time.txt")
awk -v kb="$kb" 'BEGIN { printf "peak memory of prepare_drivers: %.1f MB (target < 64 MB)\n", kb / 1024 }'
exit $status
