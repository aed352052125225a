// ZIP archives: safe reading and extraction, streaming writing with deflate.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "os/files.h"

namespace pi::archive {

// A corrupt, truncated or unsupported archive; the message names the archive or the entry.
class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One entry as the central directory describes it (names decoded to UTF-8: the UTF-8 flag,
// else code page 437).
struct ZipEntry {
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0; // past the local header, as that header gives its length
    std::uint16_t method = 0;      // 0 stored, 8 deflate
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    bool is_directory = false;
};

// Refuses as damaged an archive whose names hold control characters, line separators or the
// invisible characters that change the direction of text, whose end record's entry count does
// not agree with the directory (modulo 65,536 without ZIP64), or whose entries share data
// (several records for one entry, an entry inside another's data).
std::vector<ZipEntry> read_central_directory(const std::filesystem::path& zip);

// The relative path an entry is extracted to: drive, root, "." and ".." components dropped
// (on Windows also the trailing dots and blanks of each component, as Windows drops them);
// empty when nothing is left.
std::filesystem::path safe_entry_path(std::string_view entry_name);

// Limits far above any real driver package (a large one holds a few thousand files, a few
// folders deep). Paths are held to what Windows creates without long-path support: MAX_PATH (260)
// less the terminating null for a file, and CreateDirectoryW's 248 less the null for a folder,
// counted in UTF-16 units of the whole path in the workspace.
inline constexpr std::size_t max_entries = 50000;
inline constexpr std::size_t max_depth = 32;
inline constexpr std::size_t max_file_path = 259;
inline constexpr std::size_t max_folder_path = 247;
// Sizes as the directory states them, which extraction holds each entry to. The largest driver
// packages unpack to a few hundred MiB; a file of 256 KiB or more that deflate shrank more than
// 256 times is almost all one repeated byte, which no driver file is.
inline constexpr std::uint64_t max_total_size = std::uint64_t{2} << 30;
inline constexpr std::uint64_t max_ratio = 256;
inline constexpr std::uint64_t ratio_from_size = std::uint64_t{256} << 10;

// Unpacks every entry below `target` (created when missing), replacing files of the same name;
// the result is that of unpacking in archive order (of two entries with one name, the later
// wins; on Windows names are one when Windows takes them as one file). Never writes outside
// `target`, never creates links and never writes through one. Before anything is written it
// refuses names of devices, names with a colon or in Windows' namespaces (\\?\, \??\, \\.\),
// and packages beyond the limits of any driver package (50,000 entries, 32 folders deep, paths
// longer than Windows makes without long paths, 2 GiB unpacked, an entry of 256 KiB or more that
// unpacks to over 256 times its packed size); a file written for one entry is never replaced
// for another (an 8.3 short name). `threads` 0 means one per core, at most four.
void extract_zip(const std::filesystem::path& zip, const std::filesystem::path& target, unsigned threads = 0);
// The same for an archive that the caller holds open: `open` gives another reader of that one
// file each time it is called (once per thread), and `zip` names it in messages.
void extract_zip(const std::filesystem::path& zip, const std::function<os::PositionedReader()>& open,
                 const std::filesystem::path& target, unsigned threads = 0);

// An archive that is being copied into the file it is unpacked from, so that unpacking need not
// wait for the whole copy. Its last bytes (`tail`, which hold the central directory) are known
// from the start and are the last the copy writes; the bytes before them reach the file in order.
// The copier reports how far it has come; the readers of the archive wait for that.
class GrowingArchive {
  public:
    // `size`: the archive's length; `tail`: its last tail.size() bytes.
    GrowingArchive(std::uint64_t size, std::vector<unsigned char> tail);
    GrowingArchive(const GrowingArchive&) = delete;
    GrowingArchive& operator=(const GrowingArchive&) = delete;

    std::uint64_t size() const { return size_; }
    std::uint64_t tail_start() const { return size_ - tail_.size(); }
    const std::vector<unsigned char>& tail() const { return tail_; }

    // The bytes [0, copied) are in the file now.
    void advance(std::uint64_t copied);
    // The copy ends here, or what it copied is not to be used: every read from now on throws `why`.
    void fail(std::exception_ptr why);
    // Fills `dst` with the `n` bytes at `offset` once they are in `file` (the copy), the tail's
    // from memory; throws ZipError "truncated" past the end.
    void read(os::PositionedReader& file, const std::filesystem::path& zip, std::uint64_t offset,
              unsigned char* dst, std::size_t n);

  private:
    std::uint64_t wait_for(std::uint64_t end);

    const std::uint64_t size_;
    const std::vector<unsigned char> tail_;
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t copied_ = 0;
    std::exception_ptr failure_;
};

// Unpacks as extract_zip does while `growing` is copied into the file that `open` gives readers
// of (one per thread; `zip` names it in messages). Each entry's local header is checked once the
// copy has reached it, by the thread that unpacks the entry, against the entry that follows it in
// the archive: a damaged or overlapping one fails the unpacking as it would in order, though other
// entries may have been written by then. Of entries that share data only one is ever written.
void extract_zip(const std::filesystem::path& zip, const std::function<os::PositionedReader()>& open,
                 GrowingArchive& growing, const std::filesystem::path& target, unsigned threads = 0);

// Writes an archive as a stream: every entry deflated at zlib's default level, with its source
// file's modification time, UTF-8 names flagged, ZIP64 where sizes or counts need it.
class ZipWriter {
  public:
    // The archive is written beside `destination` and moved over it by close(): until then, and
    // for good after a failure, a file already at `destination` stays as it was.
    explicit ZipWriter(const std::filesystem::path& destination);
    // Without a successful close() the unfinished archive is removed and nothing is replaced.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Reads the whole source before it returns; its blocks may still be compressing. A source
    // that cannot be opened leaves the writer usable; a failure after that does not.
    void add_file(const std::filesystem::path& source, std::string_view entry_name);
    void close(); // writes the central directory and moves the archive into place; throws on failure

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pi::archive
