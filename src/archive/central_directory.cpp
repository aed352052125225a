// The central directory is authoritative: local headers are only used to find the data.
#include <algorithm>

#include "archive/central_directory.h"
#include "archive/cp437.h"
#include "archive/entry_name.h"
#include "archive/file_io.h"
#include "archive/zip_format.h"
#include "os/files.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::archive {

using namespace format;

void fail_archive(const std::filesystem::path& zip, std::string_view detail) {
    throw ZipError("Corrupt ZIP archive '" + os::utf8(zip) + "': " + std::string(detail));
}

void fail_entry(const std::filesystem::path& zip, const ZipEntry& entry, std::string_view detail) {
    throw ZipError("Cannot unpack '" + entry.name + "' from '" + os::utf8(zip) + "': " + std::string(detail));
}

namespace {

struct End {
    std::uint64_t count = 0, cd_size = 0, cd_offset = 0, cd_limit = 0;
    bool zip64 = false; // the values come from a ZIP64 record
};

void read_at(os::PositionedReader& in, const std::filesystem::path& zip, std::uint64_t offset,
             unsigned char* dst, std::size_t n) {
    if (in.read_at(offset, dst, n) != n) fail_archive(zip, "truncated");
}

// The end record is searched from the back; it may be followed by a comment of at most 64 KiB.
End find_end(const ArchiveBytes& in, const std::filesystem::path& zip) {
    const std::uint64_t file_size = in.size;
    if (file_size == 0) throw ZipError("Not a ZIP archive, the file is empty: '" + os::utf8(zip) + "'");
    std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_size + 0xffff));
    std::vector<unsigned char> buf(tail);
    in.read(file_size - tail, buf.data(), tail);
    std::size_t at = tail;
    for (std::size_t i = tail >= end_size ? tail - end_size + 1 : 0; i-- > 0;) {
        if (get32(&buf[i]) == end_signature && i + end_size + get16(&buf[i + 20]) <= tail) {
            at = i;
            break;
        }
    }
    if (at == tail)
        throw ZipError("Not a ZIP archive, or a truncated one (no end of central directory): '" +
                       os::utf8(zip) + "'");
    const unsigned char* e = &buf[at];
    std::uint64_t end_pos = file_size - tail + at;
    End end{get16(e + 10), get32(e + 12), get32(e + 16), end_pos};
    if (get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != get16(e + 10))
        fail_archive(zip, "archives split over several volumes are not supported");

    // ZIP64 records where a 32-bit value asks for them; without a locator the values stand and
    // are checked below like any others.
    unsigned char loc[zip64_locator_size] = {};
    bool wants_zip64 = end.count == max16 || end.cd_size == max32 || end.cd_offset == max32;
    if (wants_zip64 && end_pos >= zip64_locator_size) in.read(end_pos - zip64_locator_size, loc, sizeof loc);
    if (get32(loc) == zip64_locator_signature) {
        std::uint64_t rec_pos = get64(loc + 8);
        if (get32(loc + 16) > 1) fail_archive(zip, "archives split over several volumes are not supported");
        if (rec_pos > end_pos - zip64_locator_size || end_pos - zip64_locator_size - rec_pos < zip64_end_size)
            fail_archive(zip, "ZIP64 end of central directory out of bounds");
        unsigned char rec[zip64_end_size];
        in.read(rec_pos, rec, sizeof rec);
        if (get32(rec) != zip64_end_signature) fail_archive(zip, "ZIP64 end of central directory not found");
        end = End{get64(rec + 32), get64(rec + 40), get64(rec + 48), rec_pos, true};
    }
    if (end.cd_offset > end.cd_limit || end.cd_size > end.cd_limit - end.cd_offset)
        fail_archive(zip, "central directory out of bounds");
    if (end.count > end.cd_size / central_header_size)
        fail_archive(zip, "central directory too small for its entry count");
    return end;
}

// Reads the ZIP64 fields that the 32-bit values ask for, in the order the format fixes.
void apply_zip64(const std::filesystem::path& zip, ZipEntry& entry, const unsigned char* extra,
                 std::size_t len, bool need_size, bool need_csize, bool need_offset) {
    for (std::size_t i = 0; i + 4 <= len;) {
        std::uint16_t id = get16(extra + i), size = get16(extra + i + 2);
        if (size > len - i - 4) fail_entry(zip, entry, "extra field out of bounds");
        if (id == zip64_extra_id) {
            const unsigned char* f = extra + i + 4;
            std::size_t left = size;
            auto take = [&](std::uint64_t& v) {
                if (left < 8) fail_entry(zip, entry, "ZIP64 extra field too short");
                v = get64(f);
                f += 8;
                left -= 8;
            };
            if (need_size) take(entry.size);
            if (need_csize) take(entry.compressed_size);
            if (need_offset) take(entry.local_header_offset);
            return;
        }
        i += 4 + size;
    }
    if (need_size || need_csize || need_offset) fail_entry(zip, entry, "ZIP64 extra field missing");
}

std::string code_point_text(char32_t c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xf];
    return out;
}

// The entries' indices in the order their local headers stand in the archive (of two at one
// offset, the earlier record first).
std::vector<std::size_t> archive_order(const CentralDirectory& dir) {
    std::vector<std::size_t> order(dir.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const ZipEntry &x = dir.entries[a], &y = dir.entries[b];
        return x.local_header_offset != y.local_header_offset ? x.local_header_offset < y.local_header_offset
                                                              : a < b;
    });
    return order;
}

void check_local_header_place(const std::filesystem::path& zip, const ZipEntry& e, std::uint64_t data_end) {
    if (e.local_header_offset > data_end || data_end - e.local_header_offset < local_header_size)
        fail_entry(zip, e, "local header out of bounds");
}

// Every entry's local header and data lie before the directory and apart from all others':
// records that share data would let a small archive unpack to any size.
void check_data_ranges(const ArchiveBytes& in, const std::filesystem::path& zip, CentralDirectory& dir) {
    for (ZipEntry& e : dir.entries) {
        check_local_header_place(zip, e, dir.data_end);
        unsigned char h[local_header_size];
        in.read(e.local_header_offset, h, sizeof h);
        e.data_offset = local_data_offset(zip, e, h, dir.data_end);
    }
    // In archive order, so that of several overlaps the first is reported.
    std::vector<std::size_t> order = archive_order(dir);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const ZipEntry &e = dir.entries[order[k]], &next = dir.entries[order[k + 1]];
        if (e.data_offset + e.compressed_size > next.local_header_offset)
            fail_overlap(zip, dir, order[k], order[k + 1]);
    }
}

} // namespace

CentralDirectory read_directory(const std::filesystem::path& zip, const CountCheck& check_count) {
    os::PositionedReader in(zip);
    return read_directory(in, zip, check_count);
}

CentralDirectory read_directory(os::PositionedReader& in, const std::filesystem::path& zip,
                                const CountCheck& check_count) {
    ArchiveBytes bytes{in.size(), [&](std::uint64_t offset, unsigned char* dst, std::size_t n) {
                           read_at(in, zip, offset, dst, n);
                       }};
    return read_directory(bytes, zip, check_count, true);
}

CentralDirectory read_directory(const ArchiveBytes& in, const std::filesystem::path& zip,
                                const CountCheck& check_count, bool local_headers) {
    End end = find_end(in, zip);

    std::vector<unsigned char> cd(static_cast<std::size_t>(end.cd_size));
    in.read(end.cd_offset, cd.data(), cd.size());

    // The directory's stated size says where it ends, not the end record's count: many writers
    // store the count of an archive of more than 65,535 entries modulo 65,536 and write no ZIP64
    // record, and trusting that count would leave the rest of the directory unread.
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < cd.size();) {
        const std::string which = std::to_string(starts.size() + 1);
        if (cd.size() - pos < central_header_size || get32(&cd[pos]) != central_header_signature)
            fail_archive(zip, "central directory entry " + which + " is damaged");
        const unsigned char* h = &cd[pos];
        std::size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
        if (cd.size() - pos - central_header_size < name_len + extra_len + comment_len)
            fail_archive(zip, "central directory entry " + which + " out of bounds");
        starts.push_back(pos);
        pos += central_header_size + name_len + extra_len + comment_len;
    }
    // A ZIP64 count is exact; the end record's own has only 16 bits.
    const std::uint64_t read = starts.size();
    if (end.zip64 ? read != end.count : read % 0x10000 != end.count % 0x10000)
        fail_archive(zip, "the central directory holds " + std::to_string(read) +
                              " entries, but its end record counts " + std::to_string(end.count));
    if (check_count) check_count(read);

    CentralDirectory dir;
    dir.data_end = end.cd_offset;
    dir.entries.reserve(starts.size());
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const unsigned char* h = &cd[starts[n]];
        std::size_t name_len = get16(h + 28), extra_len = get16(h + 30);

        ZipEntry e;
        e.flags = get16(h + 8);
        e.method = get16(h + 10);
        e.dos_time = get16(h + 12);
        e.dos_date = get16(h + 14);
        e.crc32 = get32(h + 16);
        e.compressed_size = get32(h + 20);
        e.size = get32(h + 24);
        e.local_header_offset = get32(h + 42);
        std::string_view raw(reinterpret_cast<const char*>(h + central_header_size), name_len);
        // The file system reads a name only up to its first NUL: what follows must not make two
        // entries for one file look like two files.
        raw = raw.substr(0, raw.find('\0'));
        if (e.flags & flag_utf8) {
            if (!text::is_valid_utf8(raw))
                fail_archive(zip, "entry " + std::to_string(n + 1) + " has a name flagged UTF-8 that is not");
            e.name = std::string(raw);
        } else {
            e.name = cp437_to_utf8(raw);
        }
        // A line break in a name would reach the log and the user's message as a line of its own.
        if (auto c = text::first_line_breaker(e.name))
            fail_archive(zip, "entry " + std::to_string(n + 1) + " has a name holding a control character (" +
                                  code_point_text(*c) + ")");
        // Invisible characters that reorder or hide text would make the name read as another in
        // the log and in the user's message.
        if (auto c = text::first_bidi_control(e.name))
            fail_archive(zip, "entry " + std::to_string(n + 1) +
                                  " has a name holding an invisible character that changes the direction of "
                                  "text (" +
                                  code_point_text(*c) + ")");
        e.is_directory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        apply_zip64(zip, e, h + central_header_size + name_len, extra_len, e.size == max32,
                    e.compressed_size == max32, e.local_header_offset == max32);
        dir.entries.push_back(std::move(e));
    }
    if (local_headers) check_data_ranges(in, zip, dir);
    return dir;
}

void check_ranges_shown(const std::filesystem::path& zip, const CentralDirectory& dir) {
    for (const ZipEntry& e : dir.entries) {
        check_local_header_place(zip, e, dir.data_end);
        if (dir.data_end - e.local_header_offset - local_header_size < e.compressed_size)
            fail_entry(zip, e, "data out of bounds");
    }
    std::vector<Successor> next = successors(dir);
    for (std::size_t i = 0; i < dir.entries.size(); ++i) {
        const ZipEntry& e = dir.entries[i];
        if (next[i].index && e.local_header_offset + local_header_size + e.compressed_size > next[i].begin)
            fail_overlap(zip, dir, i, *next[i].index);
    }
}

std::uint64_t local_data_offset(const std::filesystem::path& zip, const ZipEntry& e, const unsigned char* h,
                                std::uint64_t data_end) {
    if (get32(h) != local_header_signature) fail_entry(zip, e, "local header not found");
    std::uint64_t data = e.local_header_offset + local_header_size + get16(h + 26) + get16(h + 28);
    if (data > data_end || data_end - data < e.compressed_size) fail_entry(zip, e, "data out of bounds");
    return data;
}

std::vector<Successor> successors(const CentralDirectory& dir) {
    std::vector<std::size_t> order = archive_order(dir);
    std::vector<Successor> next(order.size(), Successor{dir.data_end, std::nullopt});
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        next[order[k]] = {dir.entries[order[k + 1]].local_header_offset, order[k + 1]};
    return next;
}

void fail_overlap(const std::filesystem::path& zip, const CentralDirectory& dir, std::size_t a,
                  std::size_t b) {
    auto [first, second] = std::minmax(a, b);
    fail_archive(zip, "entries " + std::to_string(first + 1) + " ('" + dir.entries[first].name + "') and " +
                          std::to_string(second + 1) + " ('" + dir.entries[second].name + "') overlap");
}

std::vector<ZipEntry> read_central_directory(const std::filesystem::path& zip) {
    return read_directory(zip).entries;
}

void check_supported(const std::filesystem::path& zip, const ZipEntry& entry) {
    if (entry.flags & flag_encrypted) fail_entry(zip, entry, "encrypted entries are not supported");
    if (entry.method != method_stored && entry.method != method_deflate)
        fail_entry(zip, entry, "compression method " + std::to_string(entry.method) + " is not supported");
    if (entry.method == method_stored && entry.compressed_size != entry.size)
        fail_entry(zip, entry, "stored entry with differing sizes");
}

} // namespace pi::archive
