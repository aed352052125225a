// Folders of the elevated program's own work (the workspace, the support export's scratch
// folder): made new, held from creation to removal, and removed without ever following a link.
// remove_tree is the one way the program removes a tree of folders.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "os/secure_folder.h"

namespace pi::os {

// Creates `dir` as create_private_directory does (std::errc::file_exists when something is
// there already) and holds it: opened without following a reparse point, without delete
// sharing. Throws std::filesystem::filesystem_error.
EntryHold create_held_folder(const std::filesystem::path& dir);

// What the handle shows of a held entry: its facts, and the path the system names for it
// (GetFinalPathNameByHandleW without its "\\?\" prefix; on POSIX the path of the descriptor).
struct HeldFacts {
    EntryFacts facts;
    std::filesystem::path final_path;
};
HeldFacts examine_held(const EntryHold& hold, const std::filesystem::path& dir);

// Removes `dir` and everything below it, bottom up. Each entry is opened without following a
// reparse point and is removed only when the entry opened is the one listed at its place: a link
// (junction, symbolic link, mount point) is removed itself and never entered, and an entry that
// is not where it was listed (a link that the system shows as its target) is left alone. With a
// hold from create_held_folder the folder removed is the one held. What cannot be removed stays,
// and so do the folders above it. True when nothing is left; never throws. `once_let_go` runs
// when all below the folder is gone and the folder itself comes next: on Windows the hold is let
// go by then and the folder is opened again by its name (tests put another folder there).
bool remove_tree(const std::filesystem::path& dir, EntryHold hold = {},
                 const std::function<void()>& once_let_go = nullptr);

// What is at a name itself, never followed. On Windows any reparse point is a link, and so is an
// entry that opens as another (under Wine a Unix link opens as its target).
enum class EntryKind { none, folder, file, link };
// On failure `ec` is set and the result is none.
EntryKind entry_kind(const std::filesystem::path& path, std::error_code& ec);

// Removes the one entry at `path` (a file, a link, an empty folder) itself, never a link's target,
// through a handle on the entry checked. An entry that opens as another is refused
// (std::errc::too_many_symbolic_link_levels), as removing it would remove the target.
void remove_entry(const std::filesystem::path& path, std::error_code& ec);

} // namespace pi::os
