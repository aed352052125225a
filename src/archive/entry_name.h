// The rules an entry's name must meet before anything is written for it (internal to archive/).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pi::archive {

// Why the name as stored must not be written, or empty when it may: a path of Windows' object
// namespace (\\?\, \??\, \\.\) names a device or a volume rather than a file, whatever
// cleaning leaves of it.
std::string_view namespace_refusal(std::string_view entry_name);

// Why the cleaned path (safe_entry_path) must not be written, or empty when it may.
std::string_view name_refusal(const std::filesystem::path& rel);

// Two entries with one key are one file on the target's file system.
std::string entry_key(const std::filesystem::path& rel);

} // namespace pi::archive
