// The archive's central directory as listing and extraction read it, and the failures of a
// damaged archive or entry (internal to archive/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/zip.h"
#include "os/files.h"

namespace pi::archive {

[[noreturn]] void fail_archive(const std::filesystem::path& zip, std::string_view detail);
[[noreturn]] void fail_entry(const std::filesystem::path& zip, const ZipEntry& entry,
                             std::string_view detail);

struct CentralDirectory {
    std::vector<ZipEntry> entries;
    std::uint64_t data_end = 0; // where the central directory begins: entry data lies before it
};

// Reads every entry up to the directory's stated size; the end record's count must agree (modulo
// 65,536 without a ZIP64 record). `check_count` sees the number read before any entry is decoded
// and throws to refuse it.
using CountCheck = std::function<void(std::uint64_t entries)>;
CentralDirectory read_directory(const std::filesystem::path& zip, const CountCheck& check_count = {});
// The same from a file already open; `zip` names it in messages.
CentralDirectory read_directory(os::PositionedReader& in, const std::filesystem::path& zip,
                                const CountCheck& check_count = {});

// The bytes of an archive, however they are read: fills `dst` with `n` bytes at `offset`, or
// throws the archive's failure.
struct ArchiveBytes {
    std::uint64_t size;
    std::function<void(std::uint64_t offset, unsigned char* dst, std::size_t n)> read;
};
// The same from those bytes. Without `local_headers` no local header is read: entries' data
// offsets stay 0 and their data ranges unchecked, for whoever reads the headers later
// (check_local_header).
CentralDirectory read_directory(const ArchiveBytes& in, const std::filesystem::path& zip,
                                const CountCheck& check_count, bool local_headers);

// What the directory alone shows of the entries' data, before any local header is read: each
// local header must lie before the directory, and so must the least that its entry can take (the
// header without its name and extra field, and the data); entries whose least ranges overlap
// share data.
void check_ranges_shown(const std::filesystem::path& zip, const CentralDirectory& dir);
// The data offset of `entry` from its local header `h` (local_header_size bytes at its
// local_header_offset), after checking that header and that the data ends before `data_end`.
std::uint64_t local_data_offset(const std::filesystem::path& zip, const ZipEntry& entry,
                                const unsigned char* h, std::uint64_t data_end);
// For each entry, where the entry that follows it in the archive begins (ordered by local header,
// then by index) and that entry's index; the directory's start after the last. Entries whose data
// runs past their successor's begin overlap it.
struct Successor {
    std::uint64_t begin;
    std::optional<std::size_t> index;
};
std::vector<Successor> successors(const CentralDirectory& dir);
// The failure of entries `a` and `b` sharing data.
[[noreturn]] void fail_overlap(const std::filesystem::path& zip, const CentralDirectory& dir, std::size_t a,
                               std::size_t b);

// Throws the ZipError for an entry that cannot be unpacked at all (encrypted, unknown method,
// inconsistent stored sizes).
void check_supported(const std::filesystem::path& zip, const ZipEntry& entry);

} // namespace pi::archive
