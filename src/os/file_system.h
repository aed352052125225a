// File-system calls whose meaning differs between Windows and POSIX: the case rules of
// file names, and replacing one file by another in a single step. Text is UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pi::os {

// The form under which the file system takes two names as one: on Windows upper case by the
// file system's own table (the same length in UTF-16, so no "ss" for "ß"); unchanged on POSIX,
// whose file systems tell case apart.
std::string file_name_case_key(std::string_view utf8);

// Moves `from` over `to`, replacing a file there (a link there is replaced, not written
// through). Both lie in one folder. Throws filesystem_error naming both.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace pi::os
