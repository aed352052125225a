#!/bin/sh
# PrinterInstaller.exe imports only DLLs that Windows always maps from System32 (its known DLLs,
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows 10 and 11, with ntdll
# and kernelbase) and common controls, which the embedded manifest binds to the system's side-by-side
# copy. Any other DLL would be searched for beside the exe first, where anyone can put one.
# Usage: imports.sh <PrinterInstaller.exe> <objdump>
set -eu
exe=$1 objdump=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 kernelbase
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi
  user32 wldap32 ws2_32 "

dump=$("$objdump" -p "$exe")
dlls=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || fail "no imports listed for $exe"
for dll in $dlls; do
  name=${dll%.dll}
  case $known in *" $name "*) continue ;; esac
  if [ "$name" = comctl32 ]; then
    grep -aq 'Microsoft.Windows.Common-Controls' "$exe" || fail "imports comctl32.dll without the manifest's binding"
    continue
  fi
  fail "imports $dll, which Windows does not always load from System32"
done
# The search order for what loads later is set at start.
printf '%s\n' "$dump" | grep -q 'SetDefaultDllDirectories' || fail "SetDefaultDllDirectories is not called"
echo "imports:" $dlls
