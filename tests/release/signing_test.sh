#!/usr/bin/env bash
# The ways release/stage.sh signs, each with a key made for this run: a PKCS#12 file (password from
# the environment and from a file) and a key on a PKCS#11 token (SoftHSM). The password and the
# PIN never appear on osslsigncode's command line; no timestamp server gives a warning; a wrong
# password fails the release.
# Usage: signing_test.sh <release exe> <objdump> <objcopy>
set -euo pipefail
release=$1 objdump=$2 objcopy=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
unset PI_SIGN_CERT PI_SIGN_KEY PI_SIGN_PKCS12 PI_SIGN_PKCS12_PASSWORD PI_SIGN_PKCS12_PASSWORD_FILE \
  PI_SIGN_PKCS11_MODULE PI_SIGN_PKCS11_KEY PI_SIGN_PKCS11_PIN PI_SIGN_PKCS11_PIN_FILE PI_SIGN_TIMESTAMP_URL
export SOURCE_DATE_EPOCH=1775736000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage() { "$root/release/stage.sh" "$release" "$work/PrinterInstaller.exe" "$work/symbols.debug" "$objdump" "$objcopy"; }
verified() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/PrinterInstaller.exe" >"$work/verify.txt" 2>&1 &&
    grep -q 'Signature verification: ok' "$work/verify.txt" || fail "$1: $(cat "$work/verify.txt")"
}

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Printer Installer signing test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
secret='pass word; $(not run)'
printf '%s' "$secret" >"$work/password"
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -passout "file:$work/password" \
  -out "$work/key.p12"

# osslsigncode's command line, as any user of the machine could read it, while it signs.
spy() { # command...: runs it with osslsigncode replaced by a recorder in front of the real one
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec %s "$@"\n' "$work/argv" "$(command -v osslsigncode)" \
    >"$work/bin/osslsigncode"
  chmod +x "$work/bin/osslsigncode"
  PATH=$work/bin:$PATH "$@"
}

rm -f "$work/argv"
PI_SIGN_PKCS12=$work/key.p12 PI_SIGN_PKCS12_PASSWORD=$secret spy stage >"$work/out.txt" 2>&1 ||
  fail "PKCS#12, password from the environment: $(cat "$work/out.txt")"
grep -q 'is signed by CN = Printer Installer signing test (pkcs12)' "$work/out.txt" || fail "$(cat "$work/out.txt")"
grep -q 'WARNING: signed without a timestamp' "$work/out.txt" || fail "no timestamp warning: $(cat "$work/out.txt")"
verified "PKCS#12 from the environment"
! grep -qF "$secret" "$work/argv" || fail "the password was on osslsigncode's command line"

PI_SIGN_PKCS12=$work/key.p12 PI_SIGN_PKCS12_PASSWORD_FILE=$work/password stage >"$work/out.txt" 2>&1 ||
  fail "PKCS#12, password from a file: $(cat "$work/out.txt")"
verified "PKCS#12 from a file"

! PI_SIGN_PKCS12=$work/key.p12 PI_SIGN_PKCS12_PASSWORD=wrong stage >"$work/out.txt" 2>&1 ||
  fail "a wrong PKCS#12 password made a release"
grep -q 'cannot read .*key.p12 with the password given' "$work/out.txt" || fail "$(cat "$work/out.txt")"

# A software token: the key imported into SoftHSM, found by its pkcs11: URI.
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -n 1)
[ -n "$module" ] || fail "SoftHSM's module is not installed (softhsm2)"
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >"$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label release --pin 4711 --so-pin 4712 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -out "$work/key8.pem"
softhsm2-util --import "$work/key8.pem" --token release --label signing --id 01 --pin 4711 >/dev/null
rm -f "$work/argv"
PI_SIGN_PKCS11_MODULE=$module PI_SIGN_PKCS11_KEY='pkcs11:token=release;object=signing;type=private' \
  PI_SIGN_CERT=$work/cert.pem PI_SIGN_PKCS11_PIN=4711 PI_SIGN_TIMESTAMP_URL= spy stage >"$work/out.txt" 2>&1 ||
  fail "PKCS#11: $(cat "$work/out.txt")"
grep -q 'is signed by CN = Printer Installer signing test (pkcs11)' "$work/out.txt" || fail "$(cat "$work/out.txt")"
verified "PKCS#11"
! grep -q 4711 "$work/argv" || fail "the PIN was on osslsigncode's command line"
echo "signing: PKCS#12 (password from the environment and from a file) and PKCS#11 (SoftHSM) verify"
