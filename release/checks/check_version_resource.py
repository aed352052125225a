#!/usr/bin/env python3
"""Checks the version resource of PrinterInstaller.exe, as Explorer's Properties show it, against
APP_VERSION in src/base/version.h. Prints what differs and exits 1 then.
Usage: check_version_resource.py <PrinterInstaller.exe> <src/base/version.h>"""
import re
import struct
import subprocess
import sys

exe, version_h = sys.argv[1:3]
with open(version_h, encoding="utf-8") as f:
    version = re.search(r'APP_VERSION = "([^"]+)"', f.read()).group(1)
numbers = [int(n) for n in version.split(".")]

blob = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", exe],
                      check=True, capture_output=True).stdout
if not blob:
    sys.exit(f"{exe}: no version resource")

problems = []
# VS_FIXEDFILEINFO: signature, structure version, then file and product version, two words each.
at = blob.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit(f"{exe}: the version resource has no fixed file information")
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", blob, at + 8)
for what, hi, lo in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
    got = [hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF]
    if got != numbers:
        problems.append(f"{what} version numbers {got}, not {numbers}")

# The string table: each key, padding to 32 bits, its value, all UTF-16LE and NUL-terminated.
text = blob.decode("utf-16-le", errors="replace")
expected = {
    "CompanyName": "Velmor",
    "FileDescription": "Printer Installer",
    "FileVersion": version,
    "InternalName": "PrinterInstaller",
    "LegalCopyright": "Copyright (C) 2026 Velmor. All rights reserved.",
    "OriginalFilename": "PrinterInstaller.exe",
    "ProductName": "Printer Installer",
    "ProductVersion": version,
}
for key, want in expected.items():
    m = re.search(key + "\x00+([^\x00]*)\x00", text)
    got = m.group(1) if m else None
    if got != want:
        problems.append(f"{key} is {got!r}, not {want!r}")

for p in problems:
    print(f"{exe}: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
