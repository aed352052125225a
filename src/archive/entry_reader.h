// Reading entries' data from the archive (internal to archive/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "archive/file_io.h"
#include "archive/zip.h"
#include "os/files.h"

namespace pi::archive {

// Streams entries' uncompressed bytes with bounded buffers through its own file handle, so
// each thread uses one of its own. Entries come from read_directory(), which has found where
// each one's data begins.
class EntryReader {
  public:
    using Sink = std::function<void(const unsigned char* data, std::size_t size)>;

    // `zip` names the archive `in` reads, in messages.
    // With `growing`, every read waits for the copy that `in` reads (GrowingArchive::read).
    EntryReader(const std::filesystem::path& zip, os::PositionedReader in, std::uint64_t data_end,
                GrowingArchive* growing = nullptr);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Hands the data to `sink` in pieces; throws ZipError when the data is cut short, corrupt,
    // longer than the directory says or fails the CRC-32 check.
    void read(const ZipEntry& entry, const Sink& sink);

    // Reads the entry's local header (local_header_size bytes at its local_header_offset).
    void read_local_header(const ZipEntry& entry, unsigned char* h);

  private:
    void read_from(std::uint64_t at, unsigned char* dst, std::size_t n, const ZipEntry& entry);
    void read_stored(const ZipEntry& entry, const Sink& sink);
    void read_deflated(const ZipEntry& entry, const Sink& sink);
    std::size_t read_input(const ZipEntry& entry, std::uint64_t& at, std::uint64_t& remaining);

    std::filesystem::path zip_;
    std::uint64_t data_end_;
    os::PositionedReader in_;
    GrowingArchive* growing_;
    std::vector<unsigned char> in_buf_, out_buf_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace pi::archive
