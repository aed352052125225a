// Files read and written in one piece.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pi::os {

// The file's bytes. Throws std::filesystem::filesystem_error "Cannot read file" with the reason
// (a folder, a missing file, a read error).
std::string read_whole_file(const std::filesystem::path& file);

// Makes `file` hold exactly `bytes`, replacing what was there. Throws
// std::filesystem::filesystem_error `what` with the system's reason (a full disk, a folder in
// the way).
void write_whole_file(const std::filesystem::path& file, std::string_view bytes,
                      const char* what = "Cannot write file");

// The same for a file of the program's own in a folder it keeps: `file` is created new (NewFile),
// and a file or link at the name is removed first, never opened, so a hard link or a link planted
// there does not carry the write elsewhere. A folder there, or something there again at once, is
// a failure.
void write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    const char* what = "Cannot write file");

} // namespace pi::os
