#!/usr/bin/env bash
# The shipped PrinterInstaller.exe from the release build's: its symbols moved to a file of their
# own (found again through the debug link), the PE checksum right, signed (Authenticode, SHA-256)
# when a key is given, then checked as an administrator would check it before deploying it.
# One way of signing at a time:
#   PI_SIGN_CERT (PEM certificate, the chain may follow) with PI_SIGN_KEY (its unencrypted PEM key);
#   PI_SIGN_PKCS12 (a PKCS#12 file) with its password in PI_SIGN_PKCS12_PASSWORD or in the file
#     PI_SIGN_PKCS12_PASSWORD_FILE;
#   PI_SIGN_PKCS11_MODULE (the token's PKCS#11 module) with PI_SIGN_PKCS11_KEY (the key's pkcs11: URI)
#     and PI_SIGN_CERT; the PIN in PI_SIGN_PKCS11_PIN or the file PI_SIGN_PKCS11_PIN_FILE; the
#     OpenSSL engine PI_SIGN_PKCS11_ENGINE (default: Debian's libengine-pkcs11-openssl).
# Passwords and PINs reach osslsigncode on its standard input or as a file, never on a command line
# (which every user of the machine can read). PI_SIGN_TIMESTAMP_URL names an RFC 3161 server.
# SOURCE_DATE_EPOCH (the last commit's time) is the only time written into the header.
# Usage: release/stage.sh <release build's exe> <shipped exe> <symbols file> <objdump> <objcopy>
set -euo pipefail
built=$1 out=$2 symbols=$3 objdump=$4 objcopy=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must hold the time written into the header}"
export SOURCE_DATE_EPOCH # binutils writes it as the PE time stamp
fail() { echo "release: $*" >&2; exit 1; }

given() { [ -n "${!1:-}" ]; }
mode=
if given PI_SIGN_PKCS11_MODULE || given PI_SIGN_PKCS11_KEY; then
  given PI_SIGN_PKCS11_MODULE && given PI_SIGN_PKCS11_KEY && given PI_SIGN_CERT ||
    fail "PKCS#11 signing needs PI_SIGN_PKCS11_MODULE, PI_SIGN_PKCS11_KEY and PI_SIGN_CERT"
  ! given PI_SIGN_KEY && ! given PI_SIGN_PKCS12 || fail "give one way of signing: PKCS#11, PKCS#12 or PEM files"
  given PI_SIGN_PKCS11_PIN && given PI_SIGN_PKCS11_PIN_FILE && fail "give the PIN once"
  mode=pkcs11
elif given PI_SIGN_PKCS12; then
  ! given PI_SIGN_CERT && ! given PI_SIGN_KEY || fail "give one way of signing: PKCS#12 or PEM files"
  given PI_SIGN_PKCS12_PASSWORD && given PI_SIGN_PKCS12_PASSWORD_FILE && fail "give the PKCS#12 password once"
  mode=pkcs12
elif given PI_SIGN_CERT || given PI_SIGN_KEY; then
  given PI_SIGN_CERT && given PI_SIGN_KEY || fail "PI_SIGN_CERT and PI_SIGN_KEY are given together or not at all"
  mode=pem
fi
"$objcopy" --only-keep-debug "$built" "$symbols"
unsigned=$out.unsigned
rm -f "$out" "$unsigned"
"$objcopy" --strip-all --add-gnu-debuglink="$symbols" "$built" "$unsigned"
python3 "$here/pe.py" fix-checksum "$unsigned"

if [ -n "$mode" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  sign=(sign -h sha256 -n "Printer Installer")
  secret= secret_file=
  case $mode in
    pem) sign+=(-certs "$PI_SIGN_CERT" -key "$PI_SIGN_KEY"); cert=$PI_SIGN_CERT ;;
    pkcs12)
      sign+=(-pkcs12 "$PI_SIGN_PKCS12")
      secret=${PI_SIGN_PKCS12_PASSWORD:-} secret_file=${PI_SIGN_PKCS12_PASSWORD_FILE:-}
      # The certificates, for the check below and for the signer's name.
      cert=$work/certs.pem
      if [ -n "$secret_file" ]; then pass=(-passin "file:$secret_file"); else pass=(-passin stdin); fi
      printf '%s\n' "$secret" | openssl pkcs12 -in "$PI_SIGN_PKCS12" -nokeys "${pass[@]}" -out "$cert" 2>"$work/err" ||
        openssl pkcs12 -legacy -in "$PI_SIGN_PKCS12" -nokeys "${pass[@]}" -out "$cert" 2>"$work/err" <<<"$secret" ||
        fail "cannot read $PI_SIGN_PKCS12 with the password given: $(head -n 1 "$work/err")"
      ;;
    pkcs11)
      sign+=(-pkcs11engine "${PI_SIGN_PKCS11_ENGINE:-/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so}"
        -pkcs11module "$PI_SIGN_PKCS11_MODULE" -certs "$PI_SIGN_CERT" -key "$PI_SIGN_PKCS11_KEY")
      secret=${PI_SIGN_PKCS11_PIN:-} secret_file=${PI_SIGN_PKCS11_PIN_FILE:-}
      cert=$PI_SIGN_CERT
      ;;
  esac
  if [ -n "$secret_file" ]; then sign+=(-readpass "$secret_file"); elif [ "$mode" != pem ]; then sign+=(-readpass -); fi
  if given PI_SIGN_TIMESTAMP_URL; then
    sign+=(-ts "$PI_SIGN_TIMESTAMP_URL")
  else
    timestamp_warning="release: WARNING: signed without a timestamp (PI_SIGN_TIMESTAMP_URL names an RFC 3161 server): the signature stops being valid when the certificate expires or is revoked"
  fi
  printf '%s' "$secret" | osslsigncode "${sign[@]}" -in "$unsigned" -out "$out" >"$work/sign.txt" 2>&1 ||
    fail "osslsigncode could not sign ($mode): $(grep -v '^$' "$work/sign.txt" | head -n 3)"
  rm -f "$unsigned"
  # The chain ends at a root of the system's or at the given certificate itself (a test's own).
  trusted=$work/trusted.pem
  cat /etc/ssl/certs/ca-certificates.crt "$cert" >"$trusted" 2>/dev/null || cat "$cert" >"$trusted"
  osslsigncode verify -CAfile "$trusted" -in "$out" >"$out.verify" 2>&1 ||
    fail "osslsigncode does not accept the signature of $out: $(cat "$out.verify")"
  rm -f "$out.verify"
  signed="signed by $(openssl x509 -in "$cert" -noout -subject | sed 's/^subject= *//') ($mode)"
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
  echo "release: $out is UNSIGNED (no signing key is given): Windows will show it as" \
    "coming from an unknown publisher"
else
  echo "release: $out is $signed"
  [ -z "${timestamp_warning:-}" ] || echo "$timestamp_warning"
fi
