#!/usr/bin/env bash
# Makes the test bundle: the Windows build's test programs (those CTest runs under Wine), winsim
# and its tools folder, the package main_tests prepares, the runner, run-tests.ps1 and the list
# of what a real Windows machine leaves out.
# Usage: tests/bundle/make.sh <windows build dir> <bundle.zip>
set -euo pipefail
build=$(cd "$1" && pwd)
zip=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
stage=$build/test-bundle
rm -rf "$stage" "$zip"
mkdir -p "$stage/winsim/tools" "$stage/sim" "$stage/bin"

# Every CTest test that runs a program of the build under Wine.
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    c = t.get("command") or []
    if "wine" in c and c[-1].endswith(".exe"):
        print(c[-1])' | while read -r exe; do
  rel=${exe#"$build"/}
  mkdir -p "$stage/$(dirname "$rel")"
  cp "$exe" "$stage/$rel"
  echo "${rel//\//\\}"
done >"$stage/programs.txt"

cp "$build/sim/winsim.exe" "$stage/sim/winsim.exe"
cp "$build/sim/tools/"*.exe "$stage/winsim/tools/"
cp "$build/bin/mx_driver.zip" "$stage/bin/"
cp "$build/tests/bundle/test_bundle_runner.exe" "$stage/runner.exe"
cp "$here/run-tests.ps1" "$here/winsim-only.txt" "$stage/"
(cd "$stage" && python3 -m zipfile -c "$zip" ./*)
echo "$zip: $(wc -l <"$stage/programs.txt") test programs, winsim, runner.exe and run-tests.ps1"
