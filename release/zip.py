#!/usr/bin/env python3
"""Writes a ZIP archive that depends on nothing but the files' bytes, their names and the time given:
entries in the order named, every one stamped with that time (UTC), one fixed mode, no owner and no
extra fields, deflate at level 9. The build uses it for mx_driver.zip and ./dev package for the release.
Usage: zip.py <out.zip> <time> <folder> <name>...
  <time> is "YYYY-MM-DD HH:MM:SS" (UTC) or "@<seconds since 1970>"; each name is relative to <folder>;
  the one name "-" reads the names from standard input, each ended by a NUL byte."""
import datetime
import os
import sys
import zipfile

out, when, folder, *names = sys.argv[1:]
if names == ["-"]:
    names = [n for n in sys.stdin.buffer.read().decode("utf-8", "surrogateescape").split("\0") if n]
if not names:
    sys.exit(__doc__)
if when.startswith("@"):
    stamp = datetime.datetime.fromtimestamp(int(when[1:]), datetime.timezone.utc)
else:
    stamp = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S")
if stamp.year < 1980:
    sys.exit(f"{when}: a ZIP cannot hold times before 1980")

partial = out + ".partial"
with zipfile.ZipFile(partial, "w") as archive:
    for name in names:
        info = zipfile.ZipInfo(name.replace(os.sep, "/"), stamp.timetuple()[:6])
        info.create_system = 3  # Unix, for one fixed mode (rw-r--r--); Windows reads none of it
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(folder, name), "rb") as f:
            archive.writestr(info, f.read(), compresslevel=9)
os.replace(partial, out)
