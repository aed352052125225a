#!/usr/bin/env bash
# The shipped PrinterInstaller.exe from the release build's: its symbols moved to a file of their
# own (found again through the debug link), the PE checksum right, signed when PI_SIGN_CERT and
# PI_SIGN_KEY name a PEM certificate and its PEM key (timestamped when PI_SIGN_TIMESTAMP_URL names
# an RFC 3161 server), then checked as an administrator would check it before deploying it.
# SOURCE_DATE_EPOCH (the last commit's time) is the only time written into the header.
# Usage: release/stage.sh <release build's exe> <shipped exe> <symbols file> <objdump> <objcopy>
set -euo pipefail
built=$1 out=$2 symbols=$3 objdump=$4 objcopy=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must hold the time written into the header}"
export SOURCE_DATE_EPOCH # binutils writes it as the PE time stamp
fail() { echo "release: $*" >&2; exit 1; }

if [ -n "${PI_SIGN_CERT:-}${PI_SIGN_KEY:-}" ] && { [ -z "${PI_SIGN_CERT:-}" ] || [ -z "${PI_SIGN_KEY:-}" ]; }; then
  fail "PI_SIGN_CERT and PI_SIGN_KEY are given together or not at all"
fi

"$objcopy" --only-keep-debug "$built" "$symbols"
unsigned=$out.unsigned
rm -f "$out" "$unsigned"
"$objcopy" --strip-all --add-gnu-debuglink="$symbols" "$built" "$unsigned"
python3 "$here/pe.py" fix-checksum "$unsigned"

if [ -n "${PI_SIGN_CERT:-}" ]; then
  sign=(sign -certs "$PI_SIGN_CERT" -key "$PI_SIGN_KEY" -h sha256 -n "Printer Installer")
  [ -n "${PI_SIGN_TIMESTAMP_URL:-}" ] && sign+=(-ts "$PI_SIGN_TIMESTAMP_URL")
  osslsigncode "${sign[@]}" -in "$unsigned" -out "$out" >/dev/null
  rm -f "$unsigned"
  # The chain ends at a root of the system's or at the given certificate itself (a test's own).
  trusted=$(mktemp)
  trap 'rm -f "$trusted"' EXIT
  cat /etc/ssl/certs/ca-certificates.crt "$PI_SIGN_CERT" >"$trusted" 2>/dev/null || cat "$PI_SIGN_CERT" >"$trusted"
  osslsigncode verify -CAfile "$trusted" -in "$out" >"$out.verify" 2>&1 ||
    fail "osslsigncode does not accept the signature of $out: $(cat "$out.verify")"
  rm -f "$out.verify"
  signed="signed by $(openssl x509 -in "$PI_SIGN_CERT" -noout -subject | sed 's/^subject= *//')"
else
  mv "$unsigned" "$out"
  signed="UNSIGNED"
fi

# What an administrator checks first, on the file as shipped.
python3 "$root/release/checks/check_version_resource.py" "$out" "$root/src/base/version.h"
sh "$root/release/checks/imports.sh" "$out" "$objdump" >/dev/null
python3 "$root/release/checks/check_minimum_windows.py" "$out" "$objdump"
python3 "$here/pe.py" check "$out" "$SOURCE_DATE_EPOCH"
build_dir=$(cd "$(dirname "$built")/.." && pwd)
for file in "$out" "$symbols"; do
  for place in "$root" "$build_dir"; do
    ! grep -aqF "$place" "$file" || fail "$file names the build's folder $place"
  done
done

if [ "$signed" = UNSIGNED ]; then
  echo "release: $out is UNSIGNED (PI_SIGN_CERT and PI_SIGN_KEY are not set): Windows will show it as" \
    "coming from an unknown publisher"
else
  echo "release: $out is $signed"
fi
