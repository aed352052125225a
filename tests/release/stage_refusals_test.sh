#!/usr/bin/env bash
# What release/stage.sh must refuse rather than ship: half of a signing pair, a signature that
# does not verify, and a shipped file that names the source or build folder.
# Usage: stage_refusals_test.sh <release exe> <objdump> <objcopy>
set -euo pipefail
release=$1 objdump=$2 objcopy=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# Every way of signing, so that none of the caller's reaches the cases below.
for v in $(compgen -v PI_SIGN_); do unset "$v"; done
export SOURCE_DATE_EPOCH=1775736000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# refused <what> <message> <built exe> [VAR=value...]: stage.sh fails, saying <message>
refused() {
  local what=$1 message=$2 built=$3
  shift 3
  rm -rf "$work/out" && mkdir "$work/out"
  if env "$@" "$root/release/stage.sh" "$built" "$work/out/PrinterInstaller.exe" "$work/out/PrinterInstaller.exe.debug" \
    "$objdump" "$objcopy" >"$work/stage.txt" 2>&1; then
    fail "$what was staged: $(cat "$work/stage.txt")"
  fi
  grep -qF -- "$message" "$work/stage.txt" || fail "$what: $(cat "$work/stage.txt")"
}

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Stage test CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Stage test" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
# A certificate issued by a CA that nobody is given: it signs, but its chain ends nowhere.
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Stage test leaf" -keyout "$work/leaf.key" \
  -out "$work/leaf.csr" 2>/dev/null
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
  -out "$work/leaf.pem" 2>/dev/null

refused "a key without its certificate" "given together or not at all" "$release" PI_SIGN_KEY="$work/key.pem"
[ ! -e "$work/out/PrinterInstaller.exe" ] || fail "a key without its certificate left an exe behind"
refused "a certificate without its key" "given together or not at all" "$release" PI_SIGN_CERT="$work/cert.pem"
refused "a signature whose chain does not verify" "does not accept the signature" "$release" \
  PI_SIGN_CERT="$work/leaf.pem" PI_SIGN_KEY="$work/leaf.key"

# A build whose exe names a folder of the build machine: one of the source tree, one of the build
# folder (the folder above the built exe's).
mkdir -p "$work/build/release"
for place in "$root/src/main/run.cpp" "$work/build/src/main/CMakeFiles/run.cpp.obj"; do
  # Written over the start of the longest text in the exe, so that the file stays a sound PE.
  python3 - "$release" "$work/build/release/PrinterInstaller.exe" "$place" <<'PY'
import re, sys
data = bytearray(open(sys.argv[1], "rb").read())
place = sys.argv[3].encode() + b"\0"
text = max(re.finditer(rb"[ -~]{16,}", data), key=lambda m: len(m.group()))
if len(text.group()) < len(place):
    sys.exit("no text in the exe is long enough for " + sys.argv[3])
data[text.start():text.start() + len(place)] = place
open(sys.argv[2], "wb").write(data)
PY
  refused "an exe naming $place" "names the build's folder" "$work/build/release/PrinterInstaller.exe"
done
echo "stage.sh: half a signing pair, an unverified signature and a build folder in the exe are refused"
