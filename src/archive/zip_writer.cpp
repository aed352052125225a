// Entries are written as their blocks come back from the pool, in order; once an entry's last
// block is out, its local header is patched in place with CRC-32 and sizes (no data descriptors,
// so every reader finds them in both headers).
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/block_deflater.h"
#include "archive/dos_time.h"
#include "archive/file_io.h"
#include "archive/zip.h"
#include "archive/zip_format.h"
#include "os/files.h"
#include "os/fs.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::archive {
namespace fs = std::filesystem;
using namespace format;

namespace {

constexpr std::size_t block_size = 256 * 1024;
constexpr std::size_t max_threads = 32;
// Past this a file's local header gets room for 64-bit sizes; the margin covers deflate's
// growth of incompressible data and a file that grows a little while it is read.
constexpr std::uint64_t zip64_reserve_above = 0xf0000000u;

unsigned pool_size() {
    return static_cast<unsigned>(std::clamp<std::size_t>(os::usable_cores(), 1, max_threads));
}

// The archive grows under a name of its own beside the destination and replaces it only when
// complete: a failed export must not cost the user the file that was there. The name is
// unguessable and created new, so nothing planted in the folder is written through.
os::NewFile create_partial(const fs::path& destination, fs::path& partial) {
    std::error_code ec;
    if (os::entry_kind(destination, ec) == os::EntryKind::folder)
        throw fs::filesystem_error("cannot replace a folder by a file", destination,
                                   std::make_error_code(std::errc::is_a_directory));
    // A name taken by chance is drawn again; one taken every time is not chance, and the export fails.
    for (int attempt = 0; attempt < 16; ++attempt) {
        partial = destination;
        partial += os::u8path("." + os::random_name(8) + ".partial");
        if (auto out = os::NewFile::create(partial)) return std::move(*out);
    }
    throw fs::filesystem_error("cannot create a file of its own beside the destination", partial,
                               std::make_error_code(std::errc::file_exists));
}

} // namespace

struct ZipWriter::Impl {
    struct Entry {
        std::string name;
        DosDateTime when;
        bool zip64 = false; // the local header holds the sizes in a ZIP64 extra field
        std::uint64_t offset = 0, size = 0, compressed = 0;
        std::uint32_t crc = 0;
    };

    fs::path destination, partial;
    os::NewFile out;
    std::uint64_t position = 0;
    std::vector<Entry> entries;
    BlockDeflater deflater;
    std::vector<unsigned char> tail = std::vector<unsigned char>(BlockDeflater::dictionary_size);
    bool broken = false, closed = false;

    explicit Impl(const fs::path& dest)
        : destination(dest), out(create_partial(dest, partial)),
          deflater(pool_size(), block_size, std::min<std::size_t>(2 * pool_size() + 2, 48)) {}

    void write(const void* p, std::size_t n) {
        out.write(p, n);
        position += n;
    }
    void write(const std::string& s) { write(s.data(), s.size()); }

    void start_entry(Entry& e) {
        e.offset = position;
        std::string h;
        put32(h, local_header_signature);
        put16(h, e.zip64 ? version_zip64 : version_deflate);
        put16(h, flag_utf8);
        put16(h, method_deflate);
        put16(h, e.when.time);
        put16(h, e.when.date);
        put32(h, 0); // CRC-32 and sizes: patched when the entry is complete
        put32(h, e.zip64 ? max32 : 0);
        put32(h, e.zip64 ? max32 : 0);
        put16(h, static_cast<std::uint16_t>(e.name.size()));
        put16(h, e.zip64 ? 20 : 0);
        h += e.name;
        if (e.zip64) {
            put16(h, zip64_extra_id);
            put16(h, 16);
            put64(h, 0);
            put64(h, 0);
        }
        write(h);
    }

    void finish_entry(Entry& e) {
        if (!e.zip64 && (e.size >= max32 || e.compressed >= max32))
            throw ZipError("Cannot add '" + e.name + "' to '" + os::utf8(destination) +
                           "': the file grew past 4 GiB while it was read");
        std::string patch;
        put32(patch, e.crc);
        if (!e.zip64) {
            put32(patch, static_cast<std::uint32_t>(e.compressed));
            put32(patch, static_cast<std::uint32_t>(e.size));
        }
        out.write_at(e.offset + 14, patch.data(), patch.size());
        if (e.zip64) {
            std::string sizes;
            put64(sizes, e.size);
            put64(sizes, e.compressed);
            out.write_at(e.offset + local_header_size + e.name.size() + 4, sizes.data(), sizes.size());
        }
    }

    // Writes out the oldest job; the job being filled goes to the pool first if nothing else is out.
    void drain_one() {
        if (deflater.idle()) deflater.submit();
        auto job = deflater.take_done();
        if (job->failure) std::rethrow_exception(job->failure);
        for (const auto& p : job->pieces) {
            Entry& e = entries[p.tag];
            if (p.first) start_entry(e);
            write(job->output.data() + p.out_offset, p.out_size);
            e.crc = static_cast<std::uint32_t>(crc32_combine(e.crc, p.crc, static_cast<z_off_t>(p.size)));
            e.size += p.size;
            e.compressed += p.out_size;
            if (p.last) finish_entry(e);
        }
        deflater.recycle(std::move(job));
    }

    void add_file(const fs::path& source, std::string_view name) {
        if (broken || closed) throw ZipError("Cannot add '" + std::string(name) + "': the archive is closed");
        if (name.empty() || name.size() > max16 || !text::is_valid_utf8(name))
            throw ZipError("Cannot add '" + std::string(name) + "': not a valid entry name");
        Entry entry{std::string(name), to_dos_date_time(fs::last_write_time(source))};
        std::uint64_t expected = fs::file_size(source);
        entry.zip64 = expected > zip64_reserve_above;
        std::ifstream in = open_for_reading(source);

        // From here on a failure leaves the archive unusable.
        broken = true;
        entries.push_back(std::move(entry));
        BlockDeflater::Piece p;
        p.tag = entries.size() - 1;
        p.first = true;
        std::uint64_t done = 0;
        std::size_t dictionary = 0;
        while (!p.last) {
            // One more byte than the size says, so that the end shows without another read.
            std::size_t want =
                expected >= done + block_size ? block_size : static_cast<std::size_t>(expected - done) + 1;
            BlockDeflater::Job* job = deflater.open_job();
            if (!job || job->room() < dictionary + want) {
                deflater.submit();
                while (deflater.full())
                    drain_one();
                job = &deflater.new_job();
            }
            p.dictionary = dictionary;
            p.offset = job->used + dictionary;
            std::memcpy(job->input.data() + job->used, tail.data(), dictionary);
            in.read(reinterpret_cast<char*>(job->input.data() + p.offset),
                    static_cast<std::streamsize>(want));
            if (in.bad()) throw_io_error("cannot read file", source);
            p.size = static_cast<std::size_t>(in.gcount());
            p.last = p.size < want || in.peek() == std::ifstream::traits_type::eof();
            if (in.bad()) throw_io_error("cannot read file", source);
            job->used = p.offset + p.size;
            job->pieces.push_back(p);
            done += p.size;
            if (!p.last) {
                dictionary = std::min(p.size, tail.size());
                std::memcpy(tail.data(), job->input.data() + job->used - dictionary, dictionary);
            }
            p.first = false;
        }
        broken = false;
    }

    std::string central_header(const Entry& e) const {
        bool big_size = e.zip64 || e.size >= max32, big_csize = e.zip64 || e.compressed >= max32,
             big_offset = e.offset >= max32;
        std::string extra;
        if (big_size) put64(extra, e.size);
        if (big_csize) put64(extra, e.compressed);
        if (big_offset) put64(extra, e.offset);
        std::uint16_t version = extra.empty() ? version_deflate : version_zip64;
        std::string h;
        put32(h, central_header_signature);
        put16(h, version); // made by: MS-DOS attributes
        put16(h, version);
        put16(h, flag_utf8);
        put16(h, method_deflate);
        put16(h, e.when.time);
        put16(h, e.when.date);
        put32(h, e.crc);
        put32(h, big_csize ? max32 : static_cast<std::uint32_t>(e.compressed));
        put32(h, big_size ? max32 : static_cast<std::uint32_t>(e.size));
        put16(h, static_cast<std::uint16_t>(e.name.size()));
        put16(h, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
        put16(h, 0); // comment
        put16(h, 0); // disk
        put16(h, 0); // internal attributes
        put32(h, 0); // external attributes
        put32(h, big_offset ? max32 : static_cast<std::uint32_t>(e.offset));
        h += e.name;
        if (!extra.empty()) {
            put16(h, zip64_extra_id);
            put16(h, static_cast<std::uint16_t>(extra.size()));
            h += extra;
        }
        return h;
    }

    void close() {
        if (closed) return;
        if (broken)
            throw ZipError("Cannot complete '" + os::utf8(destination) + "' after an earlier failure");
        broken = true;
        deflater.submit();
        while (!deflater.idle())
            drain_one();
        std::uint64_t cd_offset = position;
        std::string buf;
        for (const Entry& e : entries) {
            buf += central_header(e);
            if (buf.size() > (1u << 20)) {
                write(buf);
                buf.clear();
            }
        }
        write(buf);
        std::uint64_t cd_size = position - cd_offset, count = entries.size();
        bool zip64 = count >= max16 || cd_size >= max32 || cd_offset >= max32;
        std::string end;
        if (zip64) {
            std::uint64_t record = position;
            put32(end, zip64_end_signature);
            put64(end, zip64_end_size - 12);
            put16(end, version_zip64);
            put16(end, version_zip64);
            put32(end, 0);
            put32(end, 0);
            put64(end, count);
            put64(end, count);
            put64(end, cd_size);
            put64(end, cd_offset);
            put32(end, zip64_locator_signature);
            put32(end, 0);
            put64(end, record);
            put32(end, 1);
        }
        put32(end, end_signature);
        put16(end, 0);
        put16(end, 0);
        put16(end, count >= max16 ? max16 : static_cast<std::uint16_t>(count));
        put16(end, count >= max16 ? max16 : static_cast<std::uint16_t>(count));
        put32(end, cd_size >= max32 ? max32 : static_cast<std::uint32_t>(cd_size));
        put32(end, cd_offset >= max32 ? max32 : static_cast<std::uint32_t>(cd_offset));
        put16(end, 0);
        write(end);
        out.close();
        os::replace_file(partial, destination);
        broken = false;
        closed = true;
    }
};

ZipWriter::ZipWriter(const fs::path& destination) : impl_(std::make_unique<Impl>(destination)) {}

ZipWriter::~ZipWriter() {
    if (!impl_ || impl_->closed) return;
    fs::path partial = impl_->partial;
    impl_.reset(); // closes the file, which Windows does not let us remove while it is open
    std::error_code ec;
    os::remove_entry(partial, ec);
}

void ZipWriter::add_file(const fs::path& source, std::string_view entry_name) {
    impl_->add_file(source, entry_name);
}

void ZipWriter::close() { impl_->close(); }

} // namespace pi::archive
