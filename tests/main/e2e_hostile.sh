#!/bin/sh
# PrinterInstaller.exe in the test prefix with a hostile driver package beside it, one row per
# package: driver preparation ends with the package refused and its limit named (or, for a model
# name holding controls, with that name left out and a WARNING naming the INF), the log holds no
# raw control, nothing outside the workspace changes, and the window still closes as the close box
# closes it, removing the workspace.
# Usage: e2e_hostile.sh <PrinterInstaller.exe> <wine prefix>
set -eu
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "FAIL: $row: $*" >&2; exit 1; }

work=$(mktemp -d)
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || { echo "no ProgramData in the prefix" >&2; exit 1; }
trap 'rm -rf "$work" "$pd/Velmor"' EXIT
bin=$(dirname "$exe")

# Everything below $work but the program's own copy and the temp folder's content.
snapshot() { (cd "$work" && find . -path ./app -prune -o -path './temp/*' -prune -o -print | sort); }

hostile_package() { # kind zip
  python3 - "$1" "$2" <<'EOF'
import sys
import zipfile

kind, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    z.writestr("d64bit/OEMSETUP.inf", '[Models]\r\n"Cirrel CX-2100 PCL6" = x\r\n')
    z.writestr("mx_pp1.txt", "x")
    z.writestr("mx_pp2.txt", "x")
    if kind == "controls":
        forged = "Cirrel pwn\x1b[1A\x1b[2K\b\b\t2026-01-01 00:00:00,000 INFO: Printer installed (forged)"
        z.writestr("d64bit/HOSTILE.inf", '[Models]\r\n"%s" = y\r\n' % forged)
    elif kind == "entries":
        for i in range(100000):
            z.writestr("d64bit/f%d" % i, "")
    else:
        for depth in range(1, 5001):
            z.writestr(zipfile.ZipInfo("d/" * depth), "")
EOF
}

for row in "100,000 entries|entries|it holds 100003 entries, more than the 50000 a driver package may hold" \
  "5,000 nested folders|nested|entry 36 lies 33 folders deep, more than the 32 a driver package may use" \
  "ESC in a model name|controls|"; do
  kind=$(echo "$row" | cut -d'|' -f2)
  want=$(echo "$row" | cut -d'|' -f3)
  row=$(echo "$row" | cut -d'|' -f1)
  rm -rf "$work"/* "$pd/Velmor"
  mkdir "$work/app" "$work/temp" "$work/neighbour"
  echo "untouched" >"$work/neighbour/file.txt"
  cp "$exe" "$bin/favicon.ico" "$bin/BLK.jpg" "$work/app/"
  hostile_package "$kind" "$work/app/mx_driver.zip"
  before=$(snapshot)

  printf '@set TEMP=%s\r\n@set TMP=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$(winepath -w "$work/temp")" "$(winepath -w "$work/temp")" "$(winepath -w "$work/app/PrinterInstaller.exe")" \
    >"$work/app/run.bat"
  start=$(date +%s)
  wine cmd /c "$(winepath -w "$work/app/run.bat")" </dev/null 2>"$work/app/stderr" &
  pid=$!
  # Once preparation has ended, close the window as the close box does (taskkill without /f
  # sends WM_CLOSE); however long that takes, the test's own time-out is the bound.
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
  [ $closed = yes ] || fail "ended before driver preparation did: $(cat "$work/app/stderr")"
  [ "$status" -eq 0 ] || fail "exit status $status after closing: $(cat "$work/app/stderr")"
  log=$(ls "$pd"/Velmor/PrinterInstaller/Logs/*.log)
  if [ "$kind" = controls ]; then
    grep -q 'INFO: Ready\. Found 1 printer models\.' "$log" || fail "not the one clean model: $(cat "$log")"
    grep -q 'WARNING: Skipped 1 model names holding control characters in INF .*HOSTILE\.inf, the first: "Cirrel pwn\\x1b\[1A\\x1b\[2K\\x08\\x08\\x092026-01-01 00:00:00,000 INFO: Printer installed (forged)"' "$log" ||
      fail "no WARNING with the name escaped: $(cat "$log")"
    ! grep -q '^2026-01-01 00:00:00,000 INFO: Printer installed' "$log" || fail "a forged record"
  else
    grep -q "ERROR: Error preparing drivers: Refused ZIP archive '.*': $want" "$log" || fail "no refusal in the log: $(cat "$log")"
    ! grep -q 'INFO: Ready\. Found' "$log" || fail "the package was accepted"
  fi
  # No control but the line ends anywhere in the log.
  [ "$(tr -d '\r\n' <"$log" | tr -d '\040-\176\200-\377' | wc -c)" -eq 0 ] || fail "a raw control in the log"
  grep -q 'INFO: Cleaned up temp dir: ' "$log" || fail "no workspace clean-up logged"
  [ -z "$(ls -A "$work/temp")" ] || fail "left in the temp folder: $(ls -A "$work/temp")"
  [ "$(snapshot)" = "$before" ] || fail "changed outside the workspace"
  [ "$(cat "$work/neighbour/file.txt")" = untouched ] || fail "a file outside the workspace changed"
  echo "$row: ${want:+refused, }window closed, workspace removed ($(($(date +%s) - start)) s from start to exit)"
done
