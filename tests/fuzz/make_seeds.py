#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ (deterministic)."""
import io
import os
import warnings
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED = (2024, 5, 17, 12, 30, 0)


def out(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED, zip64=False, stream=False):
    """entries: (name, data, extra) with extra a dict: dir, mode, flag_utf8."""
    buf = io.BytesIO()

    class Unseekable(io.RawIOBase):  # makes zipfile write data descriptors
        def writable(self):
            return True

        def write(self, b):
            return buf.write(b)

    with zipfile.ZipFile(Unseekable() if stream else buf, "w", compression) as zf:
        for name, data, extra in entries:
            info = zipfile.ZipInfo(name, FIXED)
            info.compress_type = compression
            if "mode" in extra:
                info.external_attr = extra["mode"] << 16
            if extra.get("dir"):
                info.external_attr |= 0x10
            if zip64:
                with zf.open(info, "w", force_zip64=True) as w:
                    w.write(data)
            else:
                zf.writestr(info, data)
    return buf.getvalue()


def zip_seeds():
    text = b"[Manufacturer]\r\n\"Model One\" = Install\r\n" * 4
    out("fuzz_zip", "stored", zip_bytes([("a.txt", b"hello", {})], zipfile.ZIP_STORED))
    out("fuzz_zip", "deflated_tree", zip_bytes([
        ("d64bit/", b"", {"dir": True}),
        ("d64bit/OEMSETUP.inf", text, {}),
        ("arm64/sub/deep.bin", bytes(range(256)) * 8, {}),
        ("mx_pp1.txt", b"Windows Registry Editor Version 5.00\r\n", {}),
    ]))
    out("fuzz_zip", "hostile_names", zip_bytes([
        ("../evil.txt", b"x", {}),
        ("/abs.txt", b"x", {}),
        ("C:\\win\\drive.txt", b"x", {}),
        ("a/../../b.txt", b"x", {}),
        ("./c/./d.txt", b"x", {}),
        ("..\\..\\back.txt", b"x", {}),
        ("", b"x", {}),
    ], zipfile.ZIP_STORED))
    out("fuzz_zip", "symlink_entry", zip_bytes([
        ("link", b"../../outside", {"mode": 0o120777}),
        ("link/through.txt", b"x", {}),
    ], zipfile.ZIP_STORED))
    out("fuzz_zip", "duplicates_and_clash", zip_bytes([
        ("same.txt", b"first", {}),
        ("SAME.txt", b"case", {}),
        ("same.txt", b"second", {}),
        ("f", b"file", {}),
        ("f/g", b"below a file", {}),
    ]))
    out("fuzz_zip", "name_utf8", zip_bytes([("caf\u00e9/\u00fcber.txt", b"utf8 flagged", {})]))
    # Without the UTF-8 flag a name is code page 437: the same bytes as a placeholder name.
    out("fuzz_zip", "name_cp437", zip_bytes([("cafX/Yber.txt", b"cp437", {})])
        .replace(b"cafX/Yber.txt", b"caf\x82/\x81ber.txt"))
    out("fuzz_zip", "zip64", zip_bytes([("big.txt", b"z" * 3000, {})], zip64=True))
    out("fuzz_zip", "data_descriptor", zip_bytes([("s.txt", text, {})], stream=True))
    out("fuzz_zip", "empty", zip_bytes([]))
    # What fuzzing found once: a NUL inside a name, and an end record whose 32-bit directory
    # size asks for ZIP64 records that are not there.
    out("fuzz_zip", "nul_in_name", zip_bytes([("link", b"first", {}), ("linkXhidden", b"second", {})])
        .replace(b"linkXhidden", b"link\x00hidden"))
    out("fuzz_zip", "end_record_max_size", b"PK\x05\x06" + bytes(4) + b"\x01\x00\x01\x00"
        + b"\xff\xff\xff\xff" + bytes(4) + bytes(2))
    # A deflate stream that expands a thousandfold.
    out("fuzz_zip", "expanding", zip_bytes([("zeros.bin", bytes(1 << 20), {})]))


INF = (
    "; sample driver\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n[Models.NTamd64]\r\n"
    "\"Cirrel MX 4020\" = MX4020, LPT\r\n"
    "  \t\"Cirrel MX 5050 PS\"\t= MX5050\r\n"
    "\"%ModelToken%\" = Token\r\n"
    "\" ab \" = TooShort\r\n"
    "\"Tab\tInside\" = Tab\r\n"
    "\"A=B model\" = Equals\r\n"
    "\"First\" \"Second\" = TwoQuoted\r\n"
    "[Strings]\r\nModelToken=\"Cirrel MX\"\r\n"
)


def inf_seeds():
    out("fuzz_inf", "utf8", INF.encode())
    out("fuzz_inf", "utf8_bom_cr_only", b"\xef\xbb\xbf" + INF.replace("\r\n", "\r").encode())
    out("fuzz_inf", "utf16le_bom", b"\xff\xfe" + INF.encode("utf-16-le"))
    out("fuzz_inf", "utf16be_bom", b"\xfe\xff" + INF.encode("utf-16-be"))
    out("fuzz_inf", "utf16le_no_bom", INF.encode("utf-16-le"))
    out("fuzz_inf", "cp1252", ("\"Caf\u00e9 \u20ac Drucker\u2019s\" = X\n" + INF).encode("cp1252") + b"x")
    out("fuzz_inf", "latin1_undefined", b"\"Model \x81\x8d\" = X\n\"Other \xe9\" = Y\n")
    out("fuzz_inf", "unicode_spaces",
        "\u3000\"\u00a0 Wide \u2003\" = X\u2028\"Next\u0085Line\" = Y\n".encode())
    out("fuzz_inf", "empty", b"")
    # The head of the sample package's INF file (UTF-16 with its mark).
    with open(os.path.join(HERE, "..", "..", "resources", "driver_package", "d64bit", "OEMSETUP.inf"), "rb") as f:
        out("fuzz_inf", "sample_head", f.read(6000))


def script_seeds():
    # Bytes from 0x80 stand for quotation marks and other characters; 0xFF separates values.
    out("fuzz_script", "plain", b"Office Printer\xff10.0.0.7\xfflp1")
    out("fuzz_script", "apostrophes", b"O'Brien's\xff''\xff'")
    out("fuzz_script", "curly_quotes", b"\x81x\x82\x83\x84\xff\x82\x82\x82\xffend\x80")
    out("fuzz_script", "quote_marks", bytes(range(0x80, 0x98)) + b"\xff$env:x `n\\\xff")
    out("fuzz_script", "empty", b"")


def host_seeds():
    # Fields separated by 0xFF: host, printer name, queue, protocol.
    hosts = ["192.168.1.10", "::1", "fe80::1%12", "1:2:3:4:5:6:1.2.3.4", "::ffff:10.0.0.1",
             "1:2:3:4:5:6:7:8", "1::", "[::1]", "1:2:3:4:5:6:7:8:9", "300.1.1.1", "192.168.001.010",
             "printer-01.office.example", "a.-b", "print_er", "a..b", "-a.b", "a-.b", "printer.local.",
             "  host \u3000", "x" * 63 + "." + "y" * 64]
    for i, h in enumerate(hosts):
        out("fuzz_host", "host%02d" % i, h.encode())
    out("fuzz_host", "fields", b"printer01\xffOffice \xc3\xa9\xfflp1\xffLPR")
    out("fuzz_host", "bad_name", b"10.0.0.1\xffa/b\xfflp1")
    out("fuzz_host", "long_name", b"10.0.0.1\xff" + b"n" * 221 + b"\xff" + b"q" * 128)
    out("fuzz_host", "raw_protocol", b"10.0.0.1\xffName\xff\xffRAW")


def registry_seeds():
    # The printer name, 0xFF, then the template's bytes.
    pkg = os.path.join(HERE, "..", "..", "resources", "driver_package")
    with open(os.path.join(pkg, "mx_pp1.txt"), "rb") as f:
        pp1 = f.read()
    text = pp1.decode("utf-8")
    out("fuzz_registry", "sample_utf8", b"Office\xff" + pp1)
    out("fuzz_registry", "utf8_bom_crlf", b"Front Desk\xff\xef\xbb\xbf" + text.replace("\n", "\r\n").encode())
    out("fuzz_registry", "utf16le_bom_cr", "O'Brien\u2019s\xff".encode()
        + b"\xff\xfe" + text.replace("\n", "\r").encode("utf-16-le"))
    out("fuzz_registry", "utf16be_bom", b"New_Printer New_Printer\xff\xfe\xff" + text.encode("utf-16-be"))
    out("fuzz_registry", "no_placeholder", b"Plain\xff[HKEY_CURRENT_USER\\Software]\n\"a\"=\"b\"")
    out("fuzz_registry", "cp1252", "Caf\u00e9\xff".encode() + "\"Name\"=\"New_Printer \u20ac\"\r\n".encode("cp1252"))
    out("fuzz_registry", "empty", b"Office\xff")


def main():
    warnings.simplefilter("ignore")  # the duplicate names are meant
    zip_seeds()
    inf_seeds()
    script_seeds()
    host_seeds()
    registry_seeds()


if __name__ == "__main__":
    main()
