// Inside the catalogue: the fallback decoding without the line-end rewrite, for readers that
// treat CR LF, CR and LF alike anyway (the INF scan saves a pass over large files).
#pragma once

#include <filesystem>
#include <string>

namespace pi::catalogue {

std::string read_text_keeping_line_ends(const std::filesystem::path& path);
// The same for the bytes of `path`, already read.
std::string decode_keeping_line_ends(std::string bytes, const std::filesystem::path& path);

} // namespace pi::catalogue
