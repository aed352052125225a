#!/bin/sh
# PrinterInstaller.exe in the test prefix with a hostile driver package beside it, one row per
# package: driver preparation ends with the package refused and its limit named (or, for a model
# name holding controls or an INF too large to read, with that name or file left out and a
# WARNING naming the INF), the log holds no raw control, nothing outside the workspace changes,
# and the window still closes as the close box closes it, removing the workspace.
# Usage: e2e_hostile.sh <PrinterInstaller.exe> <wine prefix>
set -eu
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "FAIL: $row: $*" >&2; exit 1; }

work=$(mktemp -d)
pd=$(winepath -u 'C:\ProgramData' 2>/dev/null)
[ -d "$pd" ] || { echo "no ProgramData in the prefix" >&2; exit 1; }
trap 'rm -rf "$work" "$pd/Velmor"' EXIT
bin=$(dirname "$exe")

# Everything below $work but the program's own copy and the temp folder's content.
snapshot() { (cd "$work" && find . -path ./app -prune -o -path './temp/*' -prune -o -print | sort); }

hostile_package() { # kind zip
  python3 - "$1" "$2" <<'EOF'
import struct
import sys
import zipfile

kind, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    z.writestr("d64bit/OEMSETUP.inf", '[Models]\r\n"Cirrel CX-2100 PCL6" = x\r\n')
    z.writestr("mx_pp1.txt", "x")
    z.writestr("mx_pp2.txt", "x")
    if kind == "controls":
        forged = "Cirrel pwn\x1b[1A\x1b[2K\b\b\t2026-01-01 00:00:00,000 INFO: Printer installed (forged)"
        z.writestr("d64bit/HOSTILE.inf", '[Models]\r\n"%s" = y\r\n' % forged)
    elif kind == "bidi_model":
        z.writestr("d64bit/HOSTILE.inf", '[Models]\r\n"Cirrel \u202e6LCP" = y\r\n', zipfile.ZIP_DEFLATED)
    elif kind == "bidi_name":
        z.writestr("d64bit/\u202efni.exe", "x")
    elif kind in ("entries", "wrapped"):
        for i in range(100000 if kind == "entries" else 100010):
            z.writestr("d64bit/f%d" % i, "")
    elif kind == "bomb":
        info = zipfile.ZipInfo("d64bit/zeros.bin")
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w") as f:
            chunk = bytes(1 << 20)
            for _ in range(1024):
                f.write(chunk)
    elif kind == "big_inf":
        line = '"Cirrel Filler Model %07d" = x\r\n'
        z.writestr("d64bit/HUGE.inf", "".join(line % i for i in range(1200000)), zipfile.ZIP_DEFLATED)
    elif kind == "models":
        line = '"Cirrel Model %06d" = x\r\n'
        z.writestr("d64bit/MANY.inf", "".join(line % i for i in range(100001)), zipfile.ZIP_DEFLATED)
    else:
        for depth in range(1, 5001):
            z.writestr(zipfile.ZipInfo("d/" * depth), "")
if kind == "wrapped":
    # As many writers leave an archive of more than 65,535 entries: no ZIP64 records, and the
    # end record's 16-bit count modulo 65,536.
    data = open(out, "rb").read()
    record = data.rfind(b"PK\x06\x06")
    count, size, offset = struct.unpack_from("<QQQ", data, record + 32)
    tail = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count % 65536, count % 65536, size, offset, 0)
    open(out, "wb").write(data[:record] + tail)
EOF
}

# Each row: what the package is, its kind, and either "ERROR: " and the refusal after "Error
# preparing drivers: " (a grep pattern), or "models N" and the WARNING that sets a model apart.
for row in "100,000 entries|entries|ERROR: Refused ZIP archive '.*': it holds 100003 entries, more than the 50000 a driver package may hold" \
  "100,013 entries counted as 34,477|wrapped|ERROR: Refused ZIP archive '.*': it holds 100013 entries, more than the 50000 a driver package may hold" \
  "5,000 nested folders|nested|ERROR: Refused ZIP archive '.*': entry 36 lies 33 folders deep, more than the 32 a driver package may use" \
  "1 GiB of zeros|bomb|ERROR: Refused ZIP archive '.*': entry 4 would unpack [0-9]* bytes to 1073741824, more than 256 times their size, as no driver file does" \
  "right-to-left override in an entry name|bidi_name|ERROR: Corrupt ZIP archive '.*': entry 4 has a name holding an invisible character that changes the direction of text (U+202E)" \
  "100,001 models|models|ERROR: The driver package declares more than 100000 printer models, which no real driver does: .*d64bit" \
  "a 40 MB INF|big_inf|models 1|WARNING: Failed to parse INF .*HUGE\.inf: the file holds [0-9]* bytes, more than the 32 MiB an INF file of a driver may" \
  "right-to-left override in a model name|bidi_model|models 1|WARNING: Skipped 1 model names holding control characters in INF .*HOSTILE\.inf, the first: \"Cirrel \\\\u202e6LCP\"" \
  "ESC in a model name|controls|models 1|WARNING: Skipped 1 model names holding control characters in INF .*HOSTILE\.inf, the first: \"Cirrel pwn\\\\x1b\[1A\\\\x1b\[2K\\\\x08\\\\x08\\\\x092026-01-01 00:00:00,000 INFO: Printer installed (forged)\""; do
  kind=$(printf '%s\n' "$row" | cut -d'|' -f2)
  want=$(printf '%s\n' "$row" | cut -d'|' -f3)
  warning=$(printf '%s\n' "$row" | cut -d'|' -f4)
  row=$(printf '%s\n' "$row" | cut -d'|' -f1)
  rm -rf "$work"/* "$pd/Velmor"
  mkdir "$work/app" "$work/temp" "$work/neighbour"
  echo "untouched" >"$work/neighbour/file.txt"
  cp "$exe" "$bin/favicon.ico" "$bin/BLK.jpg" "$work/app/"
  hostile_package "$kind" "$work/app/mx_driver.zip"
  before=$(snapshot)

  printf '@set TEMP=%s\r\n@set TMP=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$(winepath -w "$work/temp")" "$(winepath -w "$work/temp")" "$(winepath -w "$work/app/PrinterInstaller.exe")" \
    >"$work/app/run.bat"
  start=$(date +%s)
  wine cmd /c "$(winepath -w "$work/app/run.bat")" </dev/null 2>"$work/app/stderr" &
  pid=$!
  # Once preparation has ended, close the window as the close box does (taskkill without /f
  # sends WM_CLOSE); however long that takes, the test's own time-out is the bound.
  closed=no
  while kill -0 "$pid" 2>/dev/null; do
    if grep -qs -e 'INFO: Failed to prepare drivers' -e 'INFO: Ready\. Found' "$pd"/Velmor/PrinterInstaller/Logs/*.log; then
      wine taskkill /im PrinterInstaller.exe </dev/null >/dev/null 2>&1 || true
      closed=yes
      break
    fi
    sleep 0.1
  done
  status=0
  wait "$pid" || status=$?
  [ $closed = yes ] || fail "ended before driver preparation did: $(cat "$work/app/stderr")"
  [ "$status" -eq 0 ] || fail "exit status $status after closing: $(cat "$work/app/stderr")"
  log=$(ls "$pd"/Velmor/PrinterInstaller/Logs/*.log)
  case $want in
    "models "*)
      grep -q "INFO: Ready\. Found ${want#models } printer models\." "$log" || fail "not the one clean model: $(cat "$log")"
      grep -q "$warning" "$log" || fail "no WARNING with the name escaped: $(cat "$log")"
      ! grep -q '^2026-01-01 00:00:00,000 INFO: Printer installed' "$log" || fail "a forged record" ;;
    *)
      grep -q "ERROR: Error preparing drivers: ${want#ERROR: }" "$log" || fail "no refusal in the log: $(cat "$log")"
      ! grep -q 'INFO: Ready\. Found' "$log" || fail "the package was accepted" ;;
  esac
  # No control but the line ends anywhere in the log.
  [ "$(tr -d '\r\n' <"$log" | tr -d '\040-\176\200-\377' | wc -c)" -eq 0 ] || fail "a raw control in the log"
  grep -q 'INFO: Cleaned up temp dir: ' "$log" || fail "no workspace clean-up logged"
  [ -z "$(ls -A "$work/temp")" ] || fail "left in the temp folder: $(ls -A "$work/temp")"
  [ "$(snapshot)" = "$before" ] || fail "changed outside the workspace"
  [ "$(cat "$work/neighbour/file.txt")" = untouched ] || fail "a file outside the workspace changed"
  case $want in "models "*) outcome="the model or file set apart" ;; *) outcome=refused ;; esac
  echo "$row: $outcome, window closed, workspace removed ($(($(date +%s) - start)) s from start to exit)"
done
