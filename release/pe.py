#!/usr/bin/env python3
"""The PE header fields a release depends on.
  pe.py fix-checksum <exe>   pads the file with zeros to a multiple of 8 bytes and writes the right
                             checksum into the optional header
  pe.py check <exe> <time>   exits 1, saying why, unless the checksum is right and the only time
                             in the header is <time> (seconds since 1970; the file header's, and
                             the debug, export and resource directories' where they hold one)
  pe.py field <exe> <name>   prints one field: checksum, timestamp, os-version, subsystem-version"""
import struct
import sys


class Pe:
    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:2] != b"MZ":
            raise SystemExit("not a PE file: no MZ header")
        self.pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[self.pe:self.pe + 4] != b"PE\0\0":
            raise SystemExit("not a PE file: no PE signature")
        coff = self.pe + 4
        self.sections, = struct.unpack_from("<H", self.data, coff + 2)
        self.optional_size, = struct.unpack_from("<H", self.data, coff + 16)
        self.opt = coff + 20
        magic, = struct.unpack_from("<H", self.data, self.opt)
        if magic != 0x20B:
            raise SystemExit("not a 64-bit PE file")
        self.checksum_at = self.opt + 64

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def timestamp(self):
        return self.u32(self.pe + 8)

    def os_version(self):
        return f"{self.u16(self.opt + 40)}.{self.u16(self.opt + 42)}"

    def subsystem_version(self):
        return f"{self.u16(self.opt + 48)}.{self.u16(self.opt + 50)}"

    def stored_checksum(self):
        return self.u32(self.checksum_at)

    def computed_checksum(self):
        # 16-bit one's-complement-style sum with the checksum field taken as zero, plus the length.
        data = bytes(self.data[:self.checksum_at]) + b"\0\0\0\0" + bytes(self.data[self.checksum_at + 4:])
        if len(data) % 2:
            data += b"\0"
        total = 0
        for (word,) in struct.iter_unpack("<H", data):
            total += word
            total = (total & 0xFFFF) + (total >> 16)
        return ((total & 0xFFFF) + (total >> 16) + len(self.data)) & 0xFFFFFFFF

    def directory(self, index):
        at = self.opt + 112 + 8 * index
        if at + 8 > self.opt + self.optional_size:
            return 0, 0
        return self.u32(at), self.u32(at + 4)

    def offset_of(self, rva):
        table = self.opt + self.optional_size
        for i in range(self.sections):
            s = table + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<4I", self.data, s + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        return None

    def directory_stamps(self):
        """(what, time stamp) of each directory that carries one."""
        stamps = []
        for index, what in ((0, "export directory"), (2, "resource directory")):
            rva, size = self.directory(index)
            at = self.offset_of(rva) if size else None
            if at is not None:
                stamps.append((what, self.u32(at + 4)))
        rva, size = self.directory(6)
        at = self.offset_of(rva) if size else None
        if at is not None:
            for n in range(size // 28):
                stamps.append((f"debug directory entry {n}", self.u32(at + 28 * n + 4)))
        return stamps


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    command, exe = sys.argv[1:3]
    with open(exe, "rb") as f:
        pe = Pe(f.read())
    if command == "fix-checksum":
        # Windows sums a last odd byte, some checkers (osslsigncode) leave it out; with an even
        # length all agree. Eight, because Authenticode pads the file to that before signing.
        pe.data += b"\0" * (-len(pe.data) % 8)
        struct.pack_into("<I", pe.data, pe.checksum_at, pe.computed_checksum())
        with open(exe, "r+b") as f:
            f.write(pe.data)
    elif command == "check" and len(sys.argv) == 4:
        when = int(sys.argv[3])
        problems = []
        if pe.stored_checksum() != pe.computed_checksum():
            problems.append(f"checksum {pe.stored_checksum():#010x}, not {pe.computed_checksum():#010x}")
        if pe.timestamp() != when:
            problems.append(f"the file header's time stamp is {pe.timestamp()}, not {when}")
        for what, stamp in pe.directory_stamps():
            if stamp not in (0, when):
                problems.append(f"the {what} holds the time stamp {stamp}")
        for p in problems:
            print(f"{exe}: {p}", file=sys.stderr)
        sys.exit(1 if problems else 0)
    elif command == "field":
        fields = {"checksum": lambda: f"{pe.stored_checksum():#010x}", "timestamp": pe.timestamp,
                  "os-version": pe.os_version, "subsystem-version": pe.subsystem_version}
        print(fields[sys.argv[3]]())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
