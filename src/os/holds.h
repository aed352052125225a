// What a handle keeps in place. The elevated program works where other users can create things:
// its folders and files are held open without delete sharing and without following a reparse
// point, so the entry judged is the entry used, and what it made for its own work is removed
// without ever following a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/unique.h"

namespace pi::os {

inline constexpr const char* SYSTEM_SID = "S-1-5-18";
inline constexpr const char* ADMINISTRATORS_SID = "S-1-5-32-544";

// Access rights that change an entry or what is inside it: write data (add file), append data
// (add subfolder), write extended attributes, delete child, write attributes, delete, change
// permissions, take ownership, generic all and generic write.
inline constexpr std::uint32_t CHANGE_RIGHTS =
    0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;

struct AccessEntry {
    bool allows = true;  // false for an entry that only denies
    std::string trustee; // SID text
    std::uint32_t rights = 0;
};

// What the system says about an existing file-system entry.
struct EntryFacts {
    bool directory = false;
    bool reparse_point = false; // junction, symbolic link, mount point
    std::uint32_t links = 1;    // names of the file (hard links)
    // False where the system keeps no owners and access lists (POSIX, Wine): the fields below
    // then say nothing.
    bool access_lists_kept = false;
    std::string owner;           // SID text
    bool has_access_list = true; // false: a null access list, which lets everyone do everything
    std::vector<AccessEntry> access;
    // False where the system let us open the entry but not read its owner and access list (they
    // deny it to Administrators); owner and access then say nothing.
    bool security_readable = true;
};

// An open handle on a file-system entry, held without delete sharing: while it is held the
// entry cannot be renamed or removed (on Windows).
using EntryHold = FileHandle;

// --- Judged folders and held files: the application-data tree and the log file.

enum class Verdict { trust, repair, move_aside };

// Makes `dir` or shows the one there to `judge`, and answers the verdict. A missing folder is
// created owned by Administrators with a protected access list (SYSTEM and Administrators full
// control, Users read and execute, inherited by everything inside), and answers trust. An
// existing entry is opened without following a reparse point and shown to `judge`; on repair it
// gets that owner and access list through the same handle; on move_aside it is renamed through
// the same handle to `aside` (a reparse point itself, never what it leads to), and nothing is
// made in its place. Throws std::filesystem::filesystem_error when the entry can be neither made
// nor opened, or the rename fails; when something is at `aside` already (never replaced) its code
// is std::errc::file_exists.
Verdict secure_folder(const std::filesystem::path& dir,
                      const std::function<Verdict(const EntryFacts&)>& judge,
                      const std::filesystem::path& aside);

struct HeldEntry {
    EntryHold hold;
    EntryFacts facts;
    bool created = false; // the file did not exist before
};

// Opens `file`, creating it when missing, without following a reparse point, and holds it. Throws
// std::filesystem::filesystem_error when it cannot be opened.
HeldEntry hold_file(const std::filesystem::path& file);

// What the system says about the entry held, through the hold.
EntryFacts held_entry_facts(const EntryHold& hold, const std::filesystem::path& p);

// Renames the held entry at `file` to `aside` and lets go of the hold. The entry itself is
// renamed (a reparse point itself, never what it leads to), never replacing what is at `aside`
// (std::errc::file_exists). Answers false, renaming nothing, when what is at `file` is no longer
// the entry that was held. Throws std::filesystem::filesystem_error when the rename fails.
// `once_let_go` runs before what is at `file` is compared with what was held: on Windows the hold
// is let go by then and the entry is opened again by its name (tests put another file there).
bool move_aside(EntryHold& hold, const std::filesystem::path& file, const std::filesystem::path& aside,
                const std::function<void()>& once_let_go = nullptr);

// Holds the existing folder `dir`. Throws std::filesystem::filesystem_error when it cannot.
EntryHold hold_folder(const std::filesystem::path& dir);

// The account that a SID (as text) names, as Windows shows it: "DOMAIN\name", or the name alone
// for accounts without a domain (Everyone). nullopt when the system finds no name (and on POSIX).
std::optional<std::string> account_name(const std::string& sid);

// --- Held folders of the program's own work (the workspace, the support export's scratch
// folder): made new, held from creation to removal. remove_tree is the one way the program
// removes a tree of folders.

// Creates a new folder that only the elevated program may use. On Windows it is owned by and open
// to SYSTEM and Administrators alone, inherited by everything inside; on POSIX its owner alone.
// Fails with std::filesystem::filesystem_error; when the folder already exists the error code is
// std::errc::file_exists.
void create_private_directory(const std::filesystem::path& dir);

// Creates `dir` as create_private_directory does and holds it. Something there already fails
// with std::errc::file_exists; the folder is opened without following a reparse point, without
// delete sharing. Throws std::filesystem::filesystem_error.
EntryHold create_held_folder(const std::filesystem::path& dir);

// What the handle shows of a held entry: its facts, and the path the system names for it
// (GetFinalPathNameByHandleW without its "\\?\" prefix; on POSIX the path of the descriptor).
struct HeldFacts {
    EntryFacts facts;
    std::filesystem::path final_path;
};
HeldFacts examine_held(const EntryHold& hold, const std::filesystem::path& dir);

// Removes `dir` and everything below it, bottom up, never following a link. Each entry is opened
// without following a reparse point and is removed only when the entry opened is the one listed
// at its place: a link (junction, symbolic link, mount point) is removed itself and never
// entered, and an entry that is not where it was listed (a link that the system shows as its
// target) is left alone. With a hold from create_held_folder the folder removed is the one held.
// What cannot be removed stays, and so do the folders above it. True when nothing is left; never
// throws. `once_let_go` runs when all below the folder is gone and the folder itself comes next:
// on Windows the hold is let go by then and the folder is opened again by its name (tests put
// another folder there).
bool remove_tree(const std::filesystem::path& dir, EntryHold hold = {},
                 const std::function<void()>& once_let_go = nullptr);

} // namespace pi::os
