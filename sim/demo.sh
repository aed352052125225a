#!/usr/bin/env bash
# Runs PrinterInstaller.exe under Wine in the prefix that ./dev prepared (WINEPREFIX).
# Usage: sim/demo.sh <Windows build folder> [screenshot path]
# Without a screenshot path the program runs on the user's display until it is closed. With one it
# waits until the window lists the models, saves a screenshot of the program's window, prints the
# path and closes the program the way the close box does.
set -euo pipefail
build=$1
shot=${2:-}
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
exe=$build/bin/PrinterInstaller.exe
[ -f "$exe" ] || { echo "demo: $exe is missing" >&2; exit 1; }

if [ -z "$shot" ]; then
  exec wine "$exe"
fi

logs=$WINEPREFIX/drive_c/ProgramData/Velmor/PrinterInstaller/Logs
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
sleep 1 # a log of this run is newer than the marker even on coarse clocks
wine "$exe" </dev/null >/dev/null 2>&1 &
pid=$!

# The log says when driver preparation has ended, either way.
outcome=
for _ in $(seq 600); do
  log=$(find "$logs" -name 'install_*.log' -newer "$marker" 2>/dev/null | sort | tail -n 1 || true)
  if [ -n "$log" ]; then
    if grep -q 'INFO: Ready\. Found' "$log"; then outcome=ready; break; fi
    if grep -q 'INFO: Failed to prepare drivers' "$log"; then outcome=failed; break; fi
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1 # let the list and the status line paint

# Inside its virtual desktop Wine gives each top-level window an X window of its own, frame
# included; the first of the program's is its main window (a message box would come later).
geometry=$(xwininfo -root -tree |
  sed -nE 's/.*"Printer Installer": \("printerinstaller\.exe".* ([0-9]+x[0-9]+)[-+][0-9]+[-+][0-9]+ +\+([0-9]+\+[0-9]+)$/\1+\2/p' |
  head -n 1)
mkdir -p "$(dirname "$shot")"
if [ -n "$geometry" ]; then
  import -window root -crop "$geometry" +repage "$shot"
else
  echo "demo: the program's window was not found; the screenshot shows the whole display" >&2
  import -window root "$shot"
fi
echo "$shot"

# taskkill without /f sends WM_CLOSE, so the program removes its workspace as on a normal close.
wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid" 2>/dev/null || true
  echo "demo: the program did not close; it was ended" >&2
fi
wait "$pid" 2>/dev/null || true

case $outcome in
  ready) ;;
  failed) echo "demo: driver preparation failed; see $log" >&2; exit 1 ;;
  *) echo "demo: the window did not show the models in time" >&2; exit 1 ;;
esac
