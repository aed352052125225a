#!/usr/bin/env bash
# The release, from a Windows build that ./dev made: release/package.sh stage <win64 build> <dist>
# [sample] stages, checks and archives it with the driver package that the release build pinned
# (marked as the sample everywhere with "sample"); release/package.sh reproducible <scratch> runs ./dev package in two
# clean clones of the last commit, in folders of different names and depths, and compares what they
# made byte for byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# The release's one time: the last commit's, for the PE header and every ZIP entry.
source_date_epoch() { echo "${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"; }

stage_release() { # win64 build, dist, [sample]
  local build=$1 out=$2 sample=${3:-}
  local version name stage=$build/package bin=$build/bin
  version=$(sed -n 's/.*APP_VERSION = "\(.*\)".*/\1/p' "$root/src/base/version.h")
  name=PrinterInstaller-$version-win64${sample:+-sample}
  rm -rf "$stage"
  mkdir -p "$stage" "$out"
  # One release in dist: a sample one and a real one of one version are never both there.
  rm -f "$out"/PrinterInstaller-"$version"-win64{,-sample}{.zip,.zip.sha256,-symbols.zip}
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(source_date_epoch)
  # Shipped without symbols; they stay in the build folder (and a ZIP of their own), found by
  # the debug link, so that a crash address can still be read.
  local symbols=$build/PrinterInstaller.exe.debug
  "$here/stage.sh" "$build/release/PrinterInstaller.exe" "$stage/PrinterInstaller.exe" "$symbols" \
    x86_64-w64-mingw32-objdump x86_64-w64-mingw32-objcopy
  # The package beside the release's exe is the one its pin was made from.
  cp "$build/release/mx_driver.zip" "$stage/"
  cp "$bin/favicon.ico" "$bin/BLK.jpg" "$stage/"
  {
    if [ -n "$sample" ]; then
      printf '%s\n' "THIS RELEASE CARRIES THE SAMPLE DRIVER PACKAGE: it is for trying the program, not for" \
        "deployment. Its driver files are placeholders and its catalogue is missing, so Windows" \
        "cannot install a working printer with it. Use a release built with the vendor's package." ""
    fi
    sed -e "s/@VERSION@/$version/g" "$root/resources/README.txt"
  } | sed -e 's/$/\r/' >"$stage/README.txt"
  python3 "$here/zip.py" "$out/$name.zip" "@$SOURCE_DATE_EPOCH" "$stage" \
    PrinterInstaller.exe mx_driver.zip favicon.ico BLK.jpg README.txt
  python3 "$here/zip.py" "$out/$name-symbols.zip" "@$SOURCE_DATE_EPOCH" "$(dirname "$symbols")" "$(basename "$symbols")"
  (cd "$out" && sha256sum "$name.zip" >"$name.zip.sha256")
  echo "$out/$name.zip"
  [ -n "${PI_SIGN_CERT:-}${PI_SIGN_PKCS12:-}${PI_SIGN_PKCS11_MODULE:-}" ] ||
    echo "UNSIGNED release: see README.md, \"The release\", for how to sign it."
  [ -z "$sample" ] || echo "SAMPLE driver package: for trying the program, not for deployment"
}

# Two releases from clean clones of the last commit, unsigned, compared byte for byte.
package_twice() { # scratch
  local work=$1 one two
  rm -rf "$work"
  # The clones run ./dev package in folders of their own: a given package by its full path.
  if [ -n "${PI_DRIVER_PACKAGE:-}" ]; then PI_DRIVER_PACKAGE=$(realpath "$PI_DRIVER_PACKAGE"); export PI_DRIVER_PACKAGE; fi
  one=$work/a/PrinterInstaller two=$work/second/clone-of-the-repository
  for clone in "$one" "$two"; do
    git clone -q "$root" "$clone"
    (cd "$clone" && unset PI_BUILD_DIR PI_SIGN_CERT PI_SIGN_KEY PI_SIGN_PKCS12 PI_SIGN_PKCS12_PASSWORD PI_SIGN_PKCS12_PASSWORD_FILE \
        PI_SIGN_PKCS11_MODULE PI_SIGN_PKCS11_KEY PI_SIGN_TIMESTAMP_URL SOURCE_DATE_EPOCH &&
      ./dev package >"$clone.log" 2>&1) || { echo "./dev package failed in $clone: see $clone.log" >&2; exit 1; }
  done
  local differ=0 file
  for file in $(cd "$one/dist" && ls); do
    if cmp "$one/dist/$file" "$two/dist/$file"; then echo "same bytes: $file"; else differ=1; fi
  done
  [ "$differ" -eq 0 ] || { echo "the two releases differ (builds kept in $work)" >&2; exit 1; }
  echo "Reproducible: two clean builds of $(git -C "$root" log -1 --format=%h) gave the same bytes."
  rm -rf "$work"
}

case "${1:-}" in
  stage) stage_release "$2" "$3" "${4:-}" ;;
  reproducible) package_twice "$2" ;;
  *) echo "usage: release/package.sh stage <win64 build> <dist> | reproducible <scratch>" >&2; exit 2 ;;
esac
