// A folder's entries with their kinds as the listing itself gives them, and the name the file
// system keeps for an entry: calls that cost nothing per entry beyond reading the listing.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "os/held_folder.h"

namespace pi::os {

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

} // namespace pi::os
