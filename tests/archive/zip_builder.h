// Hand-made ZIP archives for the reader's tests: every field can be set, so damaged and
// hostile archives are easy to describe. Independent of the module's own writer.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/files.h"

namespace pi::test {

struct RawEntry {
    RawEntry(std::string n, std::string d, std::uint16_t m = 8)
        : name(std::move(n)), data(std::move(d)), method(m) {}

    std::string name; // bytes as stored
    std::string data; // uncompressed content
    std::uint16_t method = 8;
    std::uint16_t flags = 0x800;
    bool zip64 = false;                 // sizes and offset only in ZIP64 extra fields
    std::optional<std::uint32_t> crc;   // instead of the real CRC-32
    std::optional<std::string> payload; // instead of the compressed data
    std::optional<std::uint64_t> size;  // instead of data.size() in the central directory
    std::uint16_t dos_time = 0x6000;    // 12:00:00
    std::uint16_t dos_date = 0x5889;    // 2024-04-09
    std::uint32_t unix_mode = 0;        // made on Unix with this mode, e.g. 0120777 for a link
};

inline void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
inline void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// zip64_end: a ZIP64 end record and locator, with the 32-bit end record saturated.
inline std::string build_zip(const std::vector<RawEntry>& entries, bool zip64_end = false) {
    std::string out, central;
    for (const RawEntry& e : entries) {
        std::string payload = e.payload ? *e.payload : e.method == 8 ? raw_deflate(e.data) : e.data;
        std::uint32_t crc = e.crc ? *e.crc : crc_of(e.data);
        std::uint64_t size = e.size ? *e.size : e.data.size(), offset = out.size();
        std::string local_extra, central_extra;
        if (e.zip64) {
            put16(local_extra, 1);
            put16(local_extra, 16);
            put64(local_extra, size);
            put64(local_extra, payload.size());
            put16(central_extra, 1);
            put16(central_extra, 24);
            put64(central_extra, size);
            put64(central_extra, payload.size());
            put64(central_extra, offset);
        }
        std::uint32_t s32 = e.zip64 ? 0xffffffff : static_cast<std::uint32_t>(size);
        std::uint32_t c32 = e.zip64 ? 0xffffffff : static_cast<std::uint32_t>(payload.size());
        put32(out, 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, e.dos_time);
        put16(out, e.dos_date);
        put32(out, crc);
        put32(out, c32);
        put32(out, s32);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(local_extra.size()));
        out += e.name + local_extra + payload;

        put32(central, 0x02014b50);
        put16(central, (e.unix_mode ? 3u << 8 : 0u) | (e.zip64 ? 45u : 20u));
        put16(central, e.zip64 ? 45 : 20);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, e.dos_time);
        put16(central, e.dos_date);
        put32(central, crc);
        put32(central, c32);
        put32(central, s32);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(central_extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.unix_mode << 16);
        put32(central, e.zip64 ? 0xffffffff : static_cast<std::uint32_t>(offset));
        central += e.name + central_extra;
    }
    std::uint64_t cd_offset = out.size();
    out += central;
    if (zip64_end) {
        std::uint64_t record = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, cd_offset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64_end ? 0xffff : static_cast<std::uint32_t>(entries.size()));
    put16(out, zip64_end ? 0xffff : static_cast<std::uint32_t>(entries.size()));
    put32(out, zip64_end ? 0xffffffff : static_cast<std::uint32_t>(central.size()));
    put32(out, zip64_end ? 0xffffffff : static_cast<std::uint32_t>(cd_offset));
    put16(out, 0);
    return out;
}

} // namespace pi::test
