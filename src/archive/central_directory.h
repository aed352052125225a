// The archive's central directory as listing and extraction read it, and the failures of a
// damaged archive or entry (internal to archive/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Throws the ZipError for an entry that cannot be unpacked at all (encrypted, unknown method,
// inconsistent stored sizes).
void check_supported(const std::filesystem::path& zip, const ZipEntry& entry);

} // namespace pi::archive
