#include <zlib.h>

#include <algorithm>
#include <memory>

#include "archive/central_directory.h"
#include "archive/crc32.h"
#include "archive/entry_reader.h"
#include "archive/file_io.h"
#include "archive/zip_format.h"

namespace pi::archive {

using namespace format;

namespace {
constexpr std::size_t buffer_size = 256 * 1024;
} // namespace

struct EntryReader::Inflater {
    z_stream z{};
    Inflater() {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z); }
};

EntryReader::EntryReader(const std::filesystem::path& zip, os::PositionedReader in, std::uint64_t data_end,
                         GrowingArchive* growing)
    : zip_(zip), data_end_(data_end), in_(std::move(in)), growing_(growing), in_buf_(buffer_size),
      out_buf_(buffer_size), inflater_(std::make_unique<Inflater>()) {}

EntryReader::~EntryReader() = default;

void EntryReader::read(const ZipEntry& entry, const Sink& sink) {
    check_supported(zip_, entry);
    if (entry.data_offset < entry.local_header_offset + local_header_size || entry.data_offset > data_end_ ||
        data_end_ - entry.data_offset < entry.compressed_size)
        fail_entry(zip_, entry, "data out of bounds");
    // Some writers store an empty file as "deflated" without any data.
    if (entry.method == method_stored || (entry.compressed_size == 0 && entry.size == 0))
        read_stored(entry, sink);
    else
        read_deflated(entry, sink);
}

void EntryReader::read_from(std::uint64_t at, unsigned char* dst, std::size_t n, const ZipEntry& entry) {
    if (growing_)
        growing_->read(in_, zip_, at, dst, n);
    else if (in_.read_at(at, dst, n) != n)
        fail_entry(zip_, entry, "archive truncated");
}

void EntryReader::read_local_header(const ZipEntry& entry, unsigned char* h) {
    read_from(entry.local_header_offset, h, local_header_size, entry);
}

std::size_t EntryReader::read_input(const ZipEntry& entry, std::uint64_t& at, std::uint64_t& remaining) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in_buf_.size()));
    read_from(at, in_buf_.data(), n, entry);
    at += n;
    remaining -= n;
    return n;
}

void EntryReader::read_stored(const ZipEntry& entry, const Sink& sink) {
    std::uint64_t at = entry.data_offset, remaining = entry.compressed_size;
    std::uint32_t crc = 0;
    while (remaining > 0) {
        std::size_t n = read_input(entry, at, remaining);
        crc = update_crc32(crc, in_buf_.data(), n);
        sink(in_buf_.data(), n);
    }
    if (crc != entry.crc32) fail_entry(zip_, entry, "CRC-32 mismatch");
}

void EntryReader::read_deflated(const ZipEntry& entry, const Sink& sink) {
    z_stream& z = inflater_->z;
    inflateReset(&z);
    std::uint64_t at = entry.data_offset, remaining = entry.compressed_size, produced = 0;
    std::uint32_t crc = 0;
    int rc = Z_OK;
    z.avail_in = 0;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (remaining == 0) fail_entry(zip_, entry, "compressed data ends early");
            z.avail_in = static_cast<uInt>(read_input(entry, at, remaining));
            z.next_in = in_buf_.data();
        }
        z.next_out = out_buf_.data();
        z.avail_out = static_cast<uInt>(out_buf_.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) continue; // needs more input
        if (rc != Z_OK && rc != Z_STREAM_END)
            fail_entry(zip_, entry,
                       std::string("invalid compressed data (") + (z.msg ? z.msg : "zlib") + ")");
        std::size_t n = out_buf_.size() - z.avail_out;
        produced += n;
        // Never more than the directory promises: a file cannot grow past its stated size.
        if (produced > entry.size) fail_entry(zip_, entry, "data longer than its stated size");
        crc = update_crc32(crc, out_buf_.data(), n);
        if (n) sink(out_buf_.data(), n);
    }
    if (produced != entry.size) fail_entry(zip_, entry, "data shorter than its stated size");
    if (crc != entry.crc32) fail_entry(zip_, entry, "CRC-32 mismatch");
}

} // namespace pi::archive
