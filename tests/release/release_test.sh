#!/usr/bin/env bash
# The release as ./dev package stages it (release/stage.sh). Unsigned, it says so and carries no
# signature. Signed with a certificate made for this run, osslsigncode accepts it, it passes the
# version-resource, import and header checks, and under Wine it prepares the drivers with the
# package it was built with, while a changed package is refused before anything it unpacked is used, in the log
# and in an error box on screen. The development build takes that changed package.
# Usage: release_test.sh <release exe> <development exe> <bin dir> <read_box.exe> <objdump> <objcopy> <wine prefix>
#   <the release's package> <read_list.exe>
set -euo pipefail
release=$1 development=$2 bin=$3 read_box=$4 objdump=$5 objcopy=$6 package=$8 read_list=$9
export WINEPREFIX=$7 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
unset PI_SIGN_CERT PI_SIGN_KEY PI_SIGN_TIMESTAMP_URL
export SOURCE_DATE_EPOCH=1775736000 # any fixed time

work=$(mktemp -d)
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || fail "no ProgramData in the prefix"
trap 'rm -rf "$work" "$pd/Velmor"' EXIT
stage() { "$root/release/stage.sh" "$release" "$1" "$work/PrinterInstaller.exe.debug" "$objdump" "$objcopy"; }

mkdir "$work/unsigned"
stage "$work/unsigned/PrinterInstaller.exe" >"$work/stage.txt"
grep -q 'is UNSIGNED' "$work/stage.txt" || fail "an unsigned release does not say so: $(cat "$work/stage.txt")"
! osslsigncode verify -in "$work/unsigned/PrinterInstaller.exe" >"$work/verify.txt" 2>&1 ||
  fail "osslsigncode accepts the unsigned exe"
grep -q 'No signature found' "$work/verify.txt" || fail "unsigned exe: $(cat "$work/verify.txt")"

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Printer Installer release test/O=Velmor" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir "$work/app"
exe=$work/app/PrinterInstaller.exe
PI_SIGN_CERT=$work/cert.pem PI_SIGN_KEY=$work/key.pem stage "$exe" >"$work/stage.txt"
grep -q 'is signed by CN = Printer Installer release test' "$work/stage.txt" || fail "$(cat "$work/stage.txt")"
osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >"$work/verify.txt" 2>&1 ||
  fail "osslsigncode does not accept the signed exe: $(cat "$work/verify.txt")"
grep -q 'Signature verification: ok' "$work/verify.txt" || fail "$(cat "$work/verify.txt")"
grep -q 'Text description: Printer Installer' "$work/verify.txt" || fail "no product name in the signature"
! grep -qi 'invalid PE checksum' "$work/verify.txt" || fail "the signed exe's PE checksum is wrong"
python3 "$root/release/checks/check_version_resource.py" "$exe" "$root/src/base/version.h"
sh "$root/release/checks/imports.sh" "$exe" "$objdump" >/dev/null
python3 "$root/release/checks/check_minimum_windows.py" "$exe" "$objdump"
python3 "$root/release/pe.py" check "$exe" "$SOURCE_DATE_EPOCH"

cp "$package" "$work/app/mx_driver.zip"
cp "$bin/favicon.ico" "$bin/BLK.jpg" "$work/app/"
# A changed package that is a sound one all the same: one entry more.
python3 - "$package" "$work/changed.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], "w") as changed:
    for info in source.infolist():
        changed.writestr(info, source.read(info))
    changed.writestr("d64bit/extra.txt", "not what the release shipped")
PY
mkdir "$work/dev"
cp "$development" "$work/changed.zip" "$bin/favicon.ico" "$bin/BLK.jpg" "$work/dev/"
mv "$work/dev/changed.zip" "$work/dev/mx_driver.zip"

run() { # exe [box]: starts it, closes it once driver preparation has ended; sets $log
  local program=$1 box_pid=
  rm -rf "$pd/Velmor"
  wine "$program" </dev/null >/dev/null 2>"$work/stderr" &
  local pid=$!
  if [ -n "${2:-}" ]; then
    wine "$read_box" </dev/null >"$work/box.txt" 2>/dev/null &
    box_pid=$!
  fi
  log=
  while kill -0 "$pid" 2>/dev/null; do
    log=$(ls "$pd"/Velmor/PrinterInstaller/Logs/install_*.log 2>/dev/null | head -n 1 || true)
    [ -n "$log" ] && grep -qs -e 'INFO: Ready\. Found' -e 'INFO: Failed to prepare drivers' "$log" && break
    sleep 0.1
  done
  if [ -n "$box_pid" ]; then
    # A box comes only after a failed preparation; after any other end none will.
    if [ -n "$log" ] && grep -qs 'INFO: Failed to prepare drivers' "$log"; then
      wait "$box_pid" || fail "no box was read"
    else
      kill "$box_pid" 2>/dev/null || true
      wine taskkill /f /im read_box.exe </dev/null >/dev/null 2>&1 || true
      wait "$box_pid" 2>/dev/null || true
      : >"$work/box.txt"
    fi
  fi
  wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
  wait "$pid" || fail "$program ended with status $?: $(cat "$work/stderr")"
  [ -n "$log" ] || fail "$program wrote no log"
  cp "$log" "$work/last.log"
  log=$work/last.log
}

run "$exe"
grep -q 'INFO: Driver package is the one this release ships with' "$log" || fail "no pin record: $(cat "$log")"
grep -q 'INFO: Ready\. Found [1-9][0-9]* printer models\.' "$log" || fail "the signed exe did not get ready: $(cat "$log")"
! grep -q ERROR "$log" || fail "errors logged: $(cat "$log")"

# The window lists the models of the package it was released with, as many as the log counts.
listed=$(bash "$root/tests/release/list_models.sh" "$work/app" "$read_list") || fail "no model list was read"
count=$(sed -n 's/.*INFO: Ready\. Found \([0-9]*\) printer models\..*/\1/p' "$log")
[ "$(printf '%s\n' "$listed" | grep -c .)" = "$count" ] || fail "the window lists other than the $count models: $listed"
rm -rf "$pd/Velmor"

run "$work/dev/PrinterInstaller.exe"
grep -q 'INFO: Ready\. Found [1-9][0-9]* printer models\.' "$log" || fail "the development build refused the changed package"

cp "$work/changed.zip" "$work/app/mx_driver.zip"
run "$exe" box
pin=$(sha256sum "$package" | cut -d' ' -f1)
found=$(sha256sum "$work/changed.zip" | cut -d' ' -f1)
package_shown=$(winepath -w "$work/app/mx_driver.zip")
for place in "$log" "$work/box.txt"; do
  for want in 'The driver package is not the one this release of Printer Installer ships with' \
    "Package: $package_shown" "Expected SHA-256: $pin" "Found SHA-256: $found" \
    'Unpack the release ZIP again into a folder that only administrators can change'; do
    grep -qF "$want" "$place" || fail "'$want' is not in $(basename "$place"): $(cat "$place")"
  done
done
grep -q 'ERROR: Error preparing drivers: The driver package is not the one' "$log" || fail "no ERROR record"
! grep -q 'Detected architecture' "$log" || fail "what the changed package unpacked was looked at before it was refused"
grep -q '^Failed to prepare drivers:' "$work/box.txt" || fail "the box: $(cat "$work/box.txt")"
echo "release: unsigned says so; signed verifies and starts; a changed package is refused on screen and in the log"
