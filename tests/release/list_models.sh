#!/usr/bin/env bash
# Starts <folder>/PrinterInstaller.exe under Wine (WINEPREFIX), prints the models its window lists
# once driver preparation has filled the list, and closes it as its close box does.
# Usage: list_models.sh <folder with PrinterInstaller.exe> <read_list.exe>
set -euo pipefail
dir=$1 read_list=$2
wine "$dir/PrinterInstaller.exe" </dev/null >/dev/null 2>&1 &
pid=$!
rc=0
timeout 120 wine "$read_list" </dev/null 2>/dev/null | tr -d '\r' || rc=$?
wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit "$rc"
