#!/bin/sh
# PrinterInstaller.exe in the test prefix with a driver package whose INF declares a model name
# holding ESC sequences, backspaces and a tab that would forge a log record: preparation offers the
# other model only, logs one WARNING naming the INF, the log holds no raw control, and the window
# still closes as the close box closes it, removing the workspace.
# Usage: e2e_hostile_inf.sh <PrinterInstaller.exe> <wine prefix>
set -eu
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || fail "no ProgramData in the prefix"
trap 'rm -rf "$work" "$pd/Velmor"' EXIT
rm -rf "$pd/Velmor"
bin=$(dirname "$exe")
mkdir "$work/app" "$work/temp"
cp "$exe" "$bin/favicon.ico" "$bin/BLK.jpg" "$work/app/"
python3 - "$work/app/mx_driver.zip" <<'EOF'
import sys
import zipfile

forged = "Cirrel pwn\x1b[1A\x1b[2K\b\b\t2026-01-01 00:00:00,000 INFO: Printer installed (forged)"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr("d64bit/OEMSETUP.inf", '[Models]\r\n"Cirrel CX-2100 PCL6" = x\r\n"%s" = y\r\n' % forged)
    z.writestr("mx_pp1.txt", "x")
    z.writestr("mx_pp2.txt", "x")
EOF

printf '@set TEMP=%s\r\n@set TMP=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$(winepath -w "$work/temp")" "$(winepath -w "$work/temp")" "$(winepath -w "$work/app/PrinterInstaller.exe")" \
  >"$work/app/run.bat"
wine cmd /c "$(winepath -w "$work/app/run.bat")" </dev/null 2>"$work/stderr" &
pid=$!
# Once preparation has ended, close the window as the close box does (taskkill without /f sends
# WM_CLOSE); however long that takes, the test's own time-out is the bound.
closed=no
while kill -0 "$pid" 2>/dev/null; do
  if grep -qs -e 'INFO: Failed to prepare drivers' -e 'INFO: Ready\. Found' "$pd"/Velmor/PrinterInstaller/Logs/*.log; then
    wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
    closed=yes
    break
  fi
  sleep 0.1
done
status=0
wait "$pid" || status=$?
[ $closed = yes ] || fail "ended before driver preparation did: $(cat "$work/stderr")"
[ "$status" -eq 0 ] || fail "exit status $status after closing: $(cat "$work/stderr")"
log=$(ls "$pd"/Velmor/PrinterInstaller/Logs/*.log)
grep -q 'INFO: Ready\. Found 1 printer models\.' "$log" || fail "not the one clean model: $(cat "$log")"
grep -q 'WARNING: Skipped 1 model names holding control characters in INF .*OEMSETUP\.inf, the first: "Cirrel pwn\\x1b\[1A\\x1b\[2K\\x08\\x08\\x092026-01-01 00:00:00,000 INFO: Printer installed (forged)"' "$log" ||
  fail "no WARNING with the name escaped: $(cat "$log")"
# No control but the line ends, anywhere in the file; no record forged at a line's start.
[ "$(tr -d '\r\n' <"$log" | tr -d '\040-\176\200-\377' | wc -c)" -eq 0 ] || fail "a raw control in the log"
! grep -q '^2026-01-01 00:00:00,000 INFO: Printer installed' "$log" || fail "a forged record"
grep -q 'INFO: Cleaned up temp dir: ' "$log" || fail "no workspace clean-up logged"
[ -z "$(ls -A "$work/temp")" ] || fail "left in the temp folder: $(ls -A "$work/temp")"
echo "model name with controls: left out with a WARNING, no raw control in the log, window closed"
