#!/usr/bin/env bash
# Runs the test bundle under Wine as run-tests.ps1 runs it on Windows, without PowerShell, which
# Wine lacks: the prefix gets the bundle's winsim as the system's tools, then Wine runs the
# bundle's runner itself. Given the JUnit file of a Windows stage (./dev test-windows), it then
# compares the two runs case by case, over the programs the bundle holds.
# Usage: tests/bundle/run-under-wine.sh <bundle.zip> <prefix> [junit.xml]
set -euo pipefail
zip=$(realpath "$1") prefix=$2 junit=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(dirname "$zip")/test-bundle-run
rm -rf "$dir" && mkdir -p "$dir"
python3 -m zipfile -e "$zip" "$dir"
bash "$here/../../sim/install-into-prefix.sh" "$dir" "$prefix"
rc=0
(cd "$dir" && WINEPREFIX=$prefix wine runner.exe) || rc=$?
[ -n "$junit" ] && [ -f "$junit" ] || exit "$rc"
cut -f1 "$dir/logs/cases.txt" | sort -u >"$dir/logs/programs"
python3 "$here/../results.py" --cases "$junit" | awk -F'\t' 'NR == FNR { p[$0]; next } $1 in p' "$dir/logs/programs" - |
  sort >"$dir/logs/stage-cases.txt"
sort "$dir/logs/cases.txt" >"$dir/logs/bundle-cases.txt"
if cmp -s "$dir/logs/stage-cases.txt" "$dir/logs/bundle-cases.txt"; then
  echo "Same outcome for each of the $(wc -l <"$dir/logs/bundle-cases.txt") cases as the last Windows stage ($junit)."
else
  echo "Outcomes that differ from the last Windows stage ($junit): < that stage, > the bundle"
  diff "$dir/logs/stage-cases.txt" "$dir/logs/bundle-cases.txt" || true
  rc=1
fi
exit "$rc"
