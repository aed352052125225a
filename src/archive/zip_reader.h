// Reading side of the archive, shared by listing and extraction (internal to archive/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_io.h"
#include "archive/zip.h"
#include "os/positioned_reader.h"

namespace pi::archive {

[[noreturn]] void fail_archive(const std::filesystem::path& zip, std::string_view detail);
[[noreturn]] void fail_entry(const std::filesystem::path& zip, const ZipEntry& entry,
                             std::string_view detail);

struct CentralDirectory {
    std::vector<ZipEntry> entries;
    std::uint64_t data_end = 0; // where the central directory begins: entry data lies before it
};

CentralDirectory read_directory(const std::filesystem::path& zip);

// Throws the ZipError for an entry that cannot be unpacked at all (encrypted, unknown method,
// inconsistent stored sizes).
void check_supported(const std::filesystem::path& zip, const ZipEntry& entry);

// Streams entries' uncompressed bytes with bounded buffers through its own file handle, so
// each thread uses one of its own. Entries come from read_directory(), which has found where
// each one's data begins.
class EntryReader {
  public:
    using Sink = std::function<void(const unsigned char* data, std::size_t size)>;

    EntryReader(const std::filesystem::path& zip, std::uint64_t data_end);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Hands the data to `sink` in pieces; throws ZipError when the data is cut short, corrupt,
    // longer than the directory says or fails the CRC-32 check.
    void read(const ZipEntry& entry, const Sink& sink);

  private:
    void read_stored(const ZipEntry& entry, const Sink& sink);
    void read_deflated(const ZipEntry& entry, const Sink& sink);
    std::size_t read_input(const ZipEntry& entry, std::uint64_t& at, std::uint64_t& remaining);

    std::filesystem::path zip_;
    std::uint64_t data_end_;
    os::PositionedReader in_;
    std::vector<unsigned char> in_buf_, out_buf_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace pi::archive
