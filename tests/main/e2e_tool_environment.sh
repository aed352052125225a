#!/bin/sh
# PrinterInstaller.exe in the test prefix, started with what a standard user can put in the
# environment of every process of theirs, the elevated one too (HKCU\Environment): variables that
# name code the tools would load, a folder of theirs first on PATH, the module path in another
# spelling, TEMP, and an ARM processor text. One installation through the window: the driver for
# the machine's own architecture (x64, from d64bit) is installed, and no tool started sees any of
# those variables; each gets the workspace as TEMP.
# Usage: e2e_tool_environment.sh <PrinterInstaller.exe> <drive_install.exe> <read_box.exe> <wine prefix>
set -eu
exe=$1 drive=$2 read_box=$3
export WINEPREFIX=$4 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

work=$(mktemp -d)
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || fail "no ProgramData in the prefix"
name="Environment Front Desk"
forget() {
  wine reg delete "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\$name" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "HKCU\\Printers\\Settings\\$name" /f </dev/null >/dev/null 2>&1 || true
}
trap 'forget; rm -rf "$work" "$pd/Velmor"' EXIT
rm -rf "$pd/Velmor"
mkdir "$work/app"
bin=$(dirname "$exe")
cp "$exe" "$bin/favicon.ico" "$bin/BLK.jpg" "$bin/mx_driver.zip" "$work/app/"

# Each value names Mallory, the user, except those told apart by their names alone.
{
  printf '@set COR_ENABLE_PROFILING=1\r\n'
  printf '@set COR_PROFILER={4D616C6C-6F72-7900-0000-000000000001}\r\n'
  printf '@set COR_PROFILER_PATH=C:\\Users\\Mallory\\profiler.dll\r\n'
  printf '@set COMPlus_ETWEnabled=0\r\n'
  printf '@set COMPlus_DbgJITDebugLaunchSetting=Mallory\r\n'
  printf '@set psmodulepath=C:\\Users\\Mallory\\Modules\r\n'
  printf '@set PSModuleAnalysisCachePath=C:\\Users\\Mallory\\cache\r\n'
  printf '@set PSExecutionPolicyPreference=Unrestricted\r\n'
  printf '@set PATH=C:\\Users\\Mallory\\AppData\\Local\\Microsoft\\WindowsApps;%%PATH%%\r\n'
  printf '@set TEMP=C:\\Users\\Mallory\\Temp\r\n'
  printf '@set TMP=C:\\Users\\Mallory\\Temp\r\n'
  printf '@set ComSpec=C:\\Users\\Mallory\\cmd.exe\r\n'
  printf '@set windir=C:\\Users\\Mallory\\Windows\r\n'
  printf '@set ProgramFiles=C:\\Users\\Mallory\\Program Files\r\n'
  printf '@set PROCESSOR_IDENTIFIER=ARMv8 (64-bit) Family 8 Model D4B Revision 0, Mallory Technologies\r\n'
  printf '@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' "$(winepath -w "$work/app/PrinterInstaller.exe")"
} >"$work/app/run.bat"

wine cmd /c "$(winepath -w "$work/app/run.bat")" </dev/null 2>"$work/stderr" &
pid=$!
logs=$pd/Velmor/PrinterInstaller/Logs
until grep -qs -e 'INFO: Ready\. Found' -e 'INFO: Failed to prepare drivers' "$logs"/*.log; do
  kill -0 "$pid" 2>/dev/null || fail "ended before driver preparation did: $(cat "$work/stderr")"
  sleep 0.1
done
grep -q 'INFO: Ready\. Found' "$logs"/*.log || fail "driver preparation failed: $(cat "$logs"/*.log)"
wine "$drive" "$name" 10.0.0.9 </dev/null || fail "the window could not be filled in (status $?)"
box=$(wine "$read_box" </dev/null | tr -d '\r')
# The simulated tools keep their state in their temporary folder: the workspace, gone once closed.
state=$(ls -d "$pd"/Velmor/PrinterInstaller/Temp/velmor_printer_installer_*/winsim-state)
cp -r "$state" "$work/state"
# Written in text mode on Windows: CR LF.
for f in "$work/state"/*.log; do tr -d '\r' <"$f" >"$f.lf" && mv "$f.lf" "$f"; done
workspace=$(winepath -w "$(dirname "$state")" | sed 's/\\/\\\\/g')
wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
wait "$pid" || fail "exit status $? after closing: $(cat "$work/stderr")"
log=$(ls "$logs"/*.log)

case $box in "Printer '$name' installed successfully."*) ;; *) fail "the box says: $box" ;; esac
grep -q 'INFO: Detected architecture: x64' "$log" || fail "not the machine's architecture: $(cat "$log")"
# Fields are escaped there: a backslash is written twice.
grep -qi '^pnputil	add-driver	.*[\\]d64bit[\\]*OEMSETUP\.inf$' "$work/state/calls.log" ||
  fail "not the x64 driver staged: $(cat "$work/state/calls.log")"
starts=$work/state/starts.log
[ "$(wc -l <"$starts")" -ge 4 ] || fail "too few tools started: $(cat "$starts")"
! grep -q Mallory "$starts" || fail "a tool saw the user's variables: $(grep -o '[^	]*Mallory[^	]*' "$starts" | sort -u)"
! grep -qi -e '	COR_' -e '	COMPlus_' -e '	PSExecutionPolicyPreference=' "$starts" || fail "a tool saw the user's variables"
while IFS= read -r line; do
  printf '%s\n' "$line" | tr '\t' '\n' | grep -qxF "TEMP=$workspace" || fail "TEMP is not the workspace: $line"
done <"$starts"
echo "installed with the x64 driver; $(wc -l <"$starts") tool starts, none with the user's variables"
