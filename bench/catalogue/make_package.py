#!/usr/bin/env python3
"""Generates a driver package shaped like a vendor's real one, for the benchmarks.

    make_package.py OUT_DIR [SCALE]

writes OUT_DIR/mx_driver.zip (about 64 MB deflated, 120 MB unpacked: d64bit/ and arm64/ with some
800 files each - random-byte .dll and .cab files that do not compress, .gpd text that compresses
about 9:1, one UTF-16 INF of about 2 MB with 2,000 model lines among 30,000 others, and in d64bit/
one 6 MiB .dll, half text and half random bytes - and the registry templates at the root) and OUT_DIR/models_20000.inf (UTF-16, about 20 MB, 20,000 model
lines). SCALE (default 1) multiplies the files per folder and their bytes, for a larger package of
the same shape. The output depends only on SEED and SCALE; a stamp file skips the work when it is
already there.
"""

import os
import random
import struct
import sys
import zlib
from concurrent.futures import ProcessPoolExecutor

SEED = 20260409
VERSION = "2"
FOLDERS = ("d64bit", "arm64")
FILES_PER_FOLDER = 800
RANDOM_BYTES_PER_FOLDER = 28_500_000  # .dll and .cab
GPD_BYTES_PER_FOLDER = 29_500_000
DOS_TIME, DOS_DATE = (12 << 11) | (30 << 5), ((2026 - 1980) << 9) | (4 << 5) | 9

SERIES = ("CX", "MX", "DX", "LX", "PX", "RX", "SX", "TX", "VX", "WX")
PDLS = ("PCL6", "PCL5e", "PS", "XPS", "GDI")


def model_names(rng, count):
    names = set()
    while len(names) < count:
        names.add("Cirrel %s-%d %s" % (rng.choice(SERIES), rng.randrange(1000, 100000), rng.choice(PDLS)))
    return sorted(names)


def inf_text(rng, models, other_lines):
    """INF text: the usual sections, the models spread among other kinds of lines."""
    other = []
    section = 0
    while len(other) < other_lines:
        kind = rng.randrange(10)
        n = rng.randrange(100000)
        if kind == 0:
            section += 1
            other.append("[Install.Section%d.NTamd64]" % section)
        elif kind == 1:
            other.append("; Configuration %d for the common printer driver files" % n)
        elif kind == 2:
            other.append("CopyFiles=@CX%05d.GPD,@CRLRES%02d.DLL,CRLUI%02d.INI" % (n, n % 97, n % 89))
        elif kind == 3:
            other.append('CRLSTR%05d = "Cirrel printer string %d"' % (n, n))
        elif kind == 4:
            other.append("DataFile=CX%05d.GPD" % n)
        elif kind == 5:
            other.append("CX%05d.GPD = 1,,%d" % (n, 1000 + n))
        elif kind == 6:
            other.append('"%%CRLSTR%05d%%" = INSTALL_%05d, USBPRINT\\Cirrel%05d' % (n, n, n))
        elif kind == 7:
            other.append("Include=ntprint.inf")
        elif kind == 8:
            other.append("HKR,,\"Feature%05d\",0x00010001,%d" % (n, n % 7))
        else:
            other.append("")
    lines = ["; Cirrel printer drivers (benchmark package)", "[Version]",
             'Signature="$Windows NT$"', "Class=Printer", "Provider=%CRL%",
             "DriverVer=04/09/2026,2026.4.9.2", "", "[Manufacturer]", "%CRL%=Cirrel,NTamd64,NTarm64", ""]
    at = sorted(rng.sample(range(len(other)), len(models)))
    j = 0
    for i, line in enumerate(other):
        while j < len(at) and at[j] == i:
            m = models[j]
            lines.append('"%s" = INSTALL_%d, USBPRINT\\Cirrel%d' % (m, j, rng.randrange(1 << 20)))
            j += 1
        lines.append(line)
    lines += ["", "[Strings]", 'CRL="Cirrel"', 'DiskName="Cirrel Printer Driver Disk"']
    return "\r\n".join(lines) + "\r\n"


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def gpd_text(rng, size):
    """GPD-like text from a small pool of lines, so that it deflates about 9:1."""
    pool = []
    for k in range(300):
        n = rng.randrange(100000)
        pool.append(rng.choice((
            "*Feature: Option%d" % n,
            "    *Name: \"Paper size %d\"" % n,
            "    *Option: Size%d { *PrintableArea: PAIR(%d, %d) }" % (n, n % 5000, n % 7000),
            "*Command: CmdSelect%d { *Order: DOC_SETUP.%d *Cmd: \"<1B>&l%dA\" }" % (n, n % 40, n % 100),
            "*%% Comment on resolution %d dpi" % (n % 1200),
            "*Include: \"CRLCMN%02d.GPD\"" % (n % 50),
        )))
    out = []
    total = 0
    while total < size:
        line = rng.choice(pool)
        if rng.random() < 0.04:
            line += " *%% %d" % rng.randrange(1 << 30)
        out.append(line)
        total += len(line) + 2
    return ("\r\n".join(out) + "\r\n").encode("ascii")[:size]


def plan(scale):
    """(entry name, kind, size, seed) for every entry, in archive order."""
    rng = random.Random(SEED)
    entries = [("favicon.ico", "random", 4286, rng.randrange(1 << 62)),
               ("mx_pp1.txt", "reg", 0, 0), ("mx_pp2.txt", "reg", 0, 0)]
    for folder in FOLDERS:
        inf_name = "OEMSETUP.inf" if folder == "d64bit" else "OEMSETUP.INF"
        entries.append(("%s/" % folder, "dir", 0, 0))
        entries.append(("%s/%s" % (folder, inf_name), "inf", 2000, rng.randrange(1 << 62)))
        count = FILES_PER_FOLDER * scale - 1
        n_random = count * 9 // 20
        n_gpd = count - n_random
        # Sizes with a long tail: many small files, a few large ones, as real packages have.
        weights = [rng.paretovariate(1.3) for _ in range(n_random)]
        factor = RANDOM_BYTES_PER_FOLDER * scale / sum(weights)
        for i, w in enumerate(weights):
            ext = "cab" if i % 10 == 0 else "dll"
            entries.append(("%s/CRL%04d.%s" % (folder, i, ext.upper()), "random", max(512, int(w * factor)),
                            rng.randrange(1 << 62)))
        weights = [rng.paretovariate(1.5) for _ in range(n_gpd)]
        factor = GPD_BYTES_PER_FOLDER * scale / sum(weights)
        for i, w in enumerate(weights):
            entries.append(("%s/CX%04d.GPD" % (folder, i), "gpd", max(256, int(w * factor)),
                            rng.randrange(1 << 62)))
        if folder == "d64bit":
            entries.append(("d64bit/CRLCORE.DLL", "large", 6 << 20, rng.randrange(1 << 62)))
    return entries


def content(kind, size, seed):
    rng = random.Random(seed)
    if kind == "random":
        return rng.randbytes(size)
    if kind == "gpd":
        return gpd_text(rng, size)
    if kind == "large":
        return gpd_text(rng, size // 2) + rng.randbytes(size - size // 2)
    if kind == "inf":
        return utf16(inf_text(rng, model_names(rng, size), 15 * size))
    if kind == "reg":
        return ("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_CURRENT_USER\\Printers\\DevModePerUser\\New_Printer]\r\n"
                "\"Copies\"=dword:00000001\r\n").encode("ascii")
    return b""


def build_entry(item):
    name, kind, size, seed = item
    data = content(kind, size, seed)
    if kind == "dir":
        return name, 0, 0, 0, b"", 0
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    packed = c.compress(data) + c.flush()
    return name, zlib.crc32(data), len(data), len(packed), packed, 8


def write_zip(path, results):
    central = bytearray()
    offset = 0
    with open(path + ".part", "wb") as f:
        for name, crc, size, csize, packed, method in results:
            n = name.encode("utf-8")
            header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x800, method, DOS_TIME, DOS_DATE, crc,
                                 csize, size, len(n), 0)
            f.write(header + n)
            f.write(packed)
            attrs = (0o40755 << 16) | 0x10 if name.endswith("/") else (0o100644 << 16)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0x800, method, DOS_TIME,
                                   DOS_DATE, crc, csize, size, len(n), 0, 0, 0, 0, attrs, offset) + n
            offset += len(header) + len(n) + csize
        f.write(central)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(results), len(results), len(central), offset, 0))
    os.replace(path + ".part", path)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_package.py OUT_DIR [SCALE]")
    out = sys.argv[1]
    scale = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "package.stamp")
    want = "%s %d\n" % (VERSION, SEED) if scale == 1 else "%s %d x%d\n" % (VERSION, SEED, scale)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    entries = plan(scale)
    with ProcessPoolExecutor() as pool:
        big = pool.submit(content, "inf", 20000, SEED + 1)
        results = list(pool.map(build_entry, entries, chunksize=4))
        with open(os.path.join(out, "models_20000.inf"), "wb") as f:
            f.write(big.result())
    write_zip(os.path.join(out, "mx_driver.zip"), results)
    with open(stamp, "w") as f:
        f.write(want)


if __name__ == "__main__":
    main()
