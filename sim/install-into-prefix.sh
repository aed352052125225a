#!/usr/bin/env bash
# Installs winsim as the Windows tools of a Wine prefix used for tests and the demo:
#   powershell.exe  system32/WindowsPowerShell/v1.0/
#   pnputil.exe     system32/ (Wine has none)
#   rundll32.exe    system32/, Wine's own kept as rundll32-wine.exe for every other entry point
# Wine's reg.exe stays: the installs import into Wine's real registry. winsim's own reg and the
# test personalities go to C:\winsim\ for tests that want them.
# Usage: sim/install-into-prefix.sh <windows build dir> <prefix>
set -euo pipefail
build=$1
prefix=$2
exe=$build/sim/winsim.exe
[ -f "$exe" ] || { echo "install-into-prefix: $exe is not built" >&2; exit 1; }
sys=$prefix/drive_c/windows/system32
[ -d "$sys" ] || { echo "install-into-prefix: $prefix is not a Wine prefix" >&2; exit 1; }

put() { # target
  mkdir -p "$(dirname "$1")"
  cmp -s "$exe" "$1" || cp "$exe" "$1"
}

# A Wine update rewrites its placeholder, so this runs every time; keep only Wine's own.
if grep -q "Wine builtin DLL" "$sys/rundll32.exe" 2>/dev/null; then
  cp "$sys/rundll32.exe" "$sys/rundll32-wine.exe"
fi
put "$sys/rundll32.exe"
put "$sys/pnputil.exe"
put "$sys/WindowsPowerShell/v1.0/powershell.exe"
for name in winsim reg echo-args child; do put "$prefix/drive_c/winsim/$name.exe"; done

# Wine prefers its built-in programs for files in system32; ours must win for rundll32.
if ! grep -q '^"rundll32.exe"="native"' "$prefix/user.reg" 2>/dev/null; then
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\DllOverrides' /v rundll32.exe /d native /f \
    </dev/null >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
fi
