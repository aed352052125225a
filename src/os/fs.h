// Entries by name, never followed: what is at a name, which file it is, a folder's entries with
// their kinds, removing one entry, replacing a file, and the case rules of names. Text is UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pi::os {

// What is at a name itself, never followed. On Windows any reparse point is a link, and so is an
// entry that opens as another (under Wine a Unix link opens as its target).
enum class EntryKind { none, folder, file, link };
// On failure `ec` is set and the result is none.
EntryKind entry_kind(const std::filesystem::path& path, std::error_code& ec);

// What tells one file from another on a machine, whatever name or link it is reached by (on
// Windows the volume and the file index, so an 8.3 short name and its long name show one file).
struct FileId {
    std::uint64_t volume = 0, file = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of what is at `path` itself, a link not followed; empty when nothing is there
// or it cannot be opened to ask.
std::optional<FileId> file_id_of(const std::filesystem::path& path);

struct ListedEntry {
    std::filesystem::path name; // the entry's own name, no folder
    EntryKind kind;             // never none
};

// The entries of `dir` in the order the file system lists them ("." and ".." left out). On
// Windows the kind is the listing's attributes (any reparse point is a link), so no entry is
// opened; on POSIX the listing's type, and an entry is examined (never followed) only where the
// file system gives none. On failure `ec` is set and the result is empty.
std::vector<ListedEntry> list_folder(const std::filesystem::path& dir, std::error_code& ec);

// The name under which the file system keeps what is at `path`, a link not followed: on Windows
// its long name, which an 8.3 short name stands for; on POSIX the name itself. Empty when
// nothing is there.
std::optional<std::filesystem::path> stored_name(const std::filesystem::path& path);

// Removes the one entry at `path` itself. It may be a file, a link or an empty folder, never a
// link's target: the removal goes through a handle on the entry checked, and an entry that opens
// as another is refused (std::errc::too_many_symbolic_link_levels), as removing it would remove
// the target.
void remove_entry(const std::filesystem::path& path, std::error_code& ec);

// Moves `from` over `to`, replacing a file there (a link there is replaced, not written
// through). Both lie in one folder. Throws filesystem_error naming both.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The form under which the file system takes two names as one. On Windows that is upper case by
// the file system's own table (the same length in UTF-16, so no "ss" for "ß"); on POSIX, whose
// file systems tell case apart, the name unchanged.
std::string file_name_case_key(std::string_view utf8);

} // namespace pi::os
