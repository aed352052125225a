#!/bin/sh
# Ctrl+C in a message box reaches the X clipboard whole, where any other program can paste it.
# Usage: clipboard_x11.sh <ui_win32_tests.exe> <wine prefix>
set -eu
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v xclip >/dev/null || fail "xclip is missing"
wine "$exe" --gtest_filter=OwnMessageBox.CtrlCCopiesTheWholeBoxOrTheSelectedText </dev/null ||
  fail "the copying test failed"
got=$(timeout 10 xclip -o -selection clipboard) || fail "xclip could not read the clipboard"
rule=---------------------------
want=$(printf '%s\n' "$rule" 'Printer Installer' "$rule" 'Installation failed:' \
  'Add-Printer : Access is denied.' "$rule" OK "$rule")
[ "$got" = "$want" ] || fail "the X clipboard holds: $got"
echo "X clipboard: the whole box, as copied"
