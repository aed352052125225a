#!/usr/bin/env bash
# Runs every benchmark topic against the given build folder.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
for t in "$here"/*/run.sh; do
  [ -x "$t" ] || continue
  echo "== $(basename "$(dirname "$t")")"
  "$t" "$build"
done
