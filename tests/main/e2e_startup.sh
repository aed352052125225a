#!/bin/sh
# PrinterInstaller.exe in the test prefix: it imports Windows DLLs only; a start-up failure ends it
# with a description on stderr, an error box and a non-zero status; a file planted where its
# folder belongs is moved aside and the run goes on; that run keeps to the ProgramData the system
# names (not the environment's), writes a log showing the move, start-up and driver preparation
# on the sample package, and closing its window removes the workspace.
# Usage: e2e_startup.sh <PrinterInstaller.exe> <objdump> <wine prefix>
set -eu
exe=$1 objdump=$2
export WINEPREFIX=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "FAIL: $*" >&2; exit 1; }

system32=$WINEPREFIX/drive_c/windows/system32
for dll in $("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  ls "$system32" | grep -qix "$dll" || fail "imports $dll, which is not a Windows DLL"
done

[ -f "$(dirname "$exe")/mx_driver.zip" ] || fail "no mx_driver.zip beside $exe"

work=$(mktemp -d)
# The program takes ProgramData from the system (the known folder), so it works in the prefix's
# own; what it finds there is ours to clear.
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || fail "no ProgramData in the prefix"
trap 'rm -rf "$work" "$pd/Velmor" "$pd"/Velmor.untrusted-*' EXIT
rm -rf "$pd/Velmor" "$pd"/Velmor.untrusted-*
mkdir "$work/decoy" "$work/temp"
run() { # sets $status, stderr in $work/stderr
  # The environment names a decoy: an elevated program must not take the user's word for it.
  printf '@set ProgramData=%s\r\n@set TEMP=%s\r\n@set TMP=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$(winepath -w "$work/decoy")" "$(winepath -w "$work/temp")" "$(winepath -w "$work/temp")" \
    "$(winepath -w "$exe")" >"$work/run.bat"
  status=0
  : >"$work/stderr" # the previous run's words must not end this one
  wine cmd /c "$(winepath -w "$work/run.bat")" </dev/null 2>"$work/stderr" &
  pid=$!
  # The window stays open until it is closed: once driver preparation has ended (or start-up has
  # failed and shows its error box), close it as the close box does (taskkill without /f sends
  # WM_CLOSE). However long that takes: the test's own time-out is the bound.
  while kill -0 "$pid" 2>/dev/null; do
    if grep -qs 'could not start' "$work/stderr" ||
      grep -qs -e 'INFO: Ready\. Found' -e 'INFO: Failed to prepare drivers' "$pd"/Velmor/PrinterInstaller/Logs/*.log; then
      wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
      break
    fi
    sleep 0.1
  done
  wait "$pid" || status=$?
}

# A start-up failure (a file where the temporary folder belongs) ends the program at once.
rmdir "$work/temp" && : >"$work/temp"
run
[ "$status" -ne 0 ] || fail "start-up failure gave exit status 0"
grep -q 'could not start' "$work/stderr" || fail "no failure description on stderr: $(cat "$work/stderr")"
rm -rf "$pd/Velmor" "$work/temp" && mkdir "$work/temp"

# A file where the application data folder belongs is not ours: it is moved aside and the program
# starts all the same, saying so in its log.
printf planted >"$pd/Velmor"
run
[ "$status" -eq 0 ] || fail "exit status $status with a file planted at Velmor: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/decoy")" ] || fail "wrote to the folder the environment named"
app=$pd/Velmor/PrinterInstaller
set -- "$app"/Logs/install_*.log
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one log file in $app/Logs"
log=$1
cat "$log"
case $(basename "$log") in
  install_[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9].log) ;;
  *) fail "log file name $(basename "$log")" ;;
esac
[ -d "$app/SupportFiles" ] || fail "no SupportFiles folder"

# The records in this order, each line ending in CR LF.
cr=$(printf '\r')
stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9],[0-9]\{3\}'
line=0
for want in 'INFO: Installer started' 'INFO: App version: 2026\.04\.09\.2' \
  'INFO: Copying driver zip to temp dir: .*\\velmor_printer_installer_[a-z0-9_]\{8\}\\mx_driver\.zip' \
  'INFO: Found [1-9][0-9]* models in driver directory .*\\d64bit' \
  'INFO: Cleaned up temp dir: .*\\velmor_printer_installer_[a-z0-9_]\{8\}'; do
  found=$(tail -n +$((line + 1)) "$log" | grep -n "^$stamp $want$cr\$" | head -n 1 | cut -d: -f1)
  [ -n "$found" ] || fail "no record '$want' after line $line"
  line=$((line + found))
done
! grep -q 'ERROR' "$log" || fail "errors logged"
set -- "$pd"/Velmor.untrusted-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]
[ $# -eq 1 ] && [ "$(cat "$1")" = planted ] || fail "the planted file is not beside ProgramData\\Velmor: $*"
aside=$(basename "$1")
grep -q "^$stamp WARNING: The folder C:\\\\ProgramData\\\\Velmor was not used: it is not a folder\\. It was moved aside to C:\\\\ProgramData\\\\$aside for an administrator to look at, and a new one was made in its place\\.$cr\$" "$log" ||
  fail "no WARNING of the move in the log"
[ -z "$(ls -A "$work/temp")" ] || fail "left in the temp folder: $(ls -A "$work/temp")"
echo "PrinterInstaller.exe: planted Velmor moved aside, start-up and driver preparation logged, workspace removed"
