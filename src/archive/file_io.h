// Binary file streams opened by std::filesystem path, failing with filesystem_error.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace pi::archive {

std::ifstream open_for_reading(const std::filesystem::path& file);
std::ofstream open_for_writing(const std::filesystem::path& file); // truncates

// The failure of the last stream operation on `file`, with the C library's error number.
[[noreturn]] void throw_io_error(std::string_view what, const std::filesystem::path& file);

} // namespace pi::archive
