// What the Windows files of os/ share about entries on disk: opening an entry itself, the path
// the system names for it, its identity, and the errors of a failed call. Private to
// os/*_win32.cpp.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "os/fs.h"
#include "os/unique.h"

namespace pi::os {

// Who else may use the entry while it is open: everyone (a look, or a removal alone, so a file
// open elsewhere is still reached), or everyone but a rename or a removal (a hold).
enum class Sharing { all, no_delete };

// The entry at `path` itself, never what a reparse point leads to; with backup semantics, so a
// folder opens too. A disposition that may create makes a normal file. Empty on failure, the
// reason in GetLastError().
FileHandle open_entry(const std::wstring& path, DWORD access, Sharing sharing,
                      DWORD disposition = OPEN_EXISTING);

// The path as the system names the open entry, "\\?\" prefix included; empty when it cannot.
std::wstring final_path(HANDLE h);
// `p` without a "\\?\" or "\\?\UNC\" prefix.
std::wstring without_prefix(const std::wstring& p);
// The same path for the file system: equal without regard to case, ordinal; never an empty one.
bool same_path(const std::wstring& a, const std::wstring& b);
// The open entry is the one at `wanted` (absolute, without prefix), not one reached through it.
bool opens_as_itself(HANDLE h, const std::wstring& wanted);

// The entry's volume and file index; empty when the system does not say.
std::optional<FileId> id_of(HANDLE h);
bool attributes_of(HANDLE h, DWORD& attributes);
// Marks the entry for deletion, which takes effect when the last handle closes. The handle must
// carry DELETE; a folder that is not empty refuses.
bool delete_on_close(HANDLE h);

// The system's code as a file-system error: "exists" is std::errc::file_exists, so that portable
// code may test for it.
std::error_code fs_code(DWORD err);
// A failed call: `what` and the system's text for `err`, with the code fs_code gives.
std::filesystem::filesystem_error fs_error(const std::string& what, const std::filesystem::path& p,
                                           DWORD err);
std::filesystem::filesystem_error fs_error(const std::string& what, const std::filesystem::path& p1,
                                           const std::filesystem::path& p2, DWORD err);

} // namespace pi::os
