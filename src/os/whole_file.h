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

} // namespace pi::os
