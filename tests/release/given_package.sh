#!/usr/bin/env bash
# A release around a driver package made here: PI_DRIVER_PACKAGE=<it> ./dev package ships that
# package, pinned, named and said to be no sample, and the shipped exe under Wine lists exactly its
# models. Without it the release is the sample's, marked so in its name, in README.txt's first line
# and in ./dev package's last. Release builds of its own, so run by hand (after ./dev test-windows
# has made the Wine prefix):
#   tests/release/given_package.sh
set -euo pipefail
# The window needs a display: an X server of its own when there is none.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PI_BUILD_DIR:-$root/build}
fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEPREFIX=$B/win64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.pi-ready" ] || fail "no Wine prefix in $WINEPREFIX: run ./dev test-windows first"
work=$(mktemp -d)
pd=$WINEPREFIX/drive_c/ProgramData
trap 'rm -rf "$work" "$pd/Velmor"' EXIT

expected=$'Given Model Alpha\nGiven Model Beta\nGiven \xc3\x89lan 3000'
python3 - "$work/given.zip" <<'PY'
import sys, zipfile
models = ["Given Model Alpha", "Given Model Beta", "Given \u00c9lan 3000"]
def inf(catalogue):
    lines = ["[Version]", 'Signature="$Windows NT$"', "Class=Printer", "CatalogFile=" + catalogue, "",
             "[Given.NTamd64]"] + ['"%s" = INSTALL, USBPRINT\\Given' % m for m in models]
    lines += ['"%GIVEN_TOKEN%" = INSTALL', "", "[Strings]", 'GIVEN_TOKEN="Given Token Model"']
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le")
reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Printers\\Settings\\New_Printer]\r\n"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Given/D64BIT/given.inf", inf("given.cat"))
    z.writestr("Given/arm64/given.inf", inf("given.cat"))
    z.writestr("mx_pp1.txt", reg)
    z.writestr("mx_pp2.txt", reg)
PY
digest=$(sha256sum "$work/given.zip" | cut -d' ' -f1)

(cd "$root" && PI_DRIVER_PACKAGE=$work/given.zip ./dev package) >"$work/package.log" 2>&1 ||
  fail "./dev package: $(tail -n 20 "$work/package.log")"
grep -q 'SAMPLE' "$work/package.log" && fail "a given package was called the sample"
release=$(ls "$root"/dist/PrinterInstaller-*-win64.zip)
case $release in *-sample.zip) fail "named as the sample: $release" ;; esac
mkdir "$work/app"
(cd "$work/app" && unzip -q "$release")
cmp "$work/app/mx_driver.zip" "$work/given.zip" || fail "the release ships another package"
! grep -q 'SAMPLE' "$work/app/README.txt" || fail "README.txt calls a given package the sample"

cmake --build "$B/win64" --target read_list >/dev/null
rm -rf "$pd/Velmor"
listed=$(bash "$root/tests/release/list_models.sh" "$work/app" "$B/win64/tests/release/read_list.exe")
[ "$listed" = "$expected" ] || fail "the window lists:"$'\n'"$listed"$'\n'"not:"$'\n'"$expected"
grep -q "Driver package is the one this release ships with (SHA-256 $digest)" \
  "$pd"/Velmor/PrinterInstaller/Logs/install_*.log || fail "no pin record in the log"
echo "given package: shipped as $(basename "$release"), pinned to $digest, its 3 models listed under Wine:"
sed 's/^/  /' <<<"$listed"

# The sample: the release says so wherever an administrator or a developer looks first.
(cd "$root" && env -u PI_DRIVER_PACKAGE ./dev package) >"$work/sample.log" 2>&1 ||
  fail "./dev package with the sample: $(tail -n 20 "$work/sample.log")"
[ "$(tail -n 1 "$work/sample.log")" = "SAMPLE driver package: for trying the program, not for deployment" ] ||
  fail "./dev package does not end by naming the sample: $(tail -n 3 "$work/sample.log")"
sample=$(ls "$root"/dist/PrinterInstaller-*-win64-sample.zip) || fail "no -sample ZIP: $(ls "$root/dist")"
unzip -p "$sample" README.txt | head -n 1 | grep -q '^THIS RELEASE CARRIES THE SAMPLE DRIVER PACKAGE' ||
  fail "README.txt does not begin with the sample's warning"
echo "sample: $(basename "$sample"), README.txt and ./dev package say so"
