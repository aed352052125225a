// The rules an entry's name must meet before anything is written for it (internal to archive/).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pi::archive {

// A code point that no file name of a package has reason to hold: C0 and C1 controls, DEL and
// the line separators; the first one found, or 0.
char32_t first_control_character(std::string_view utf8);

// Why the name as stored must not be written, or empty when it may: a path of Windows' object
// namespace (\\?\, \??\, \\.\) names a device or a volume rather than a file, whatever
// cleaning leaves of it.
std::string_view namespace_refusal(std::string_view entry_name);

// Why the cleaned path (safe_entry_path) must not be written, or empty when it may.
std::string_view name_refusal(const std::filesystem::path& rel);

// Two entries with one key are one file on the target's file system.
std::string entry_key(const std::filesystem::path& rel);

} // namespace pi::archive
