// Binary input streams opened by std::filesystem path, failing with filesystem_error. Files are
// written through os::NewFile, which never opens what is already there.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace pi::archive {

std::ifstream open_for_reading(const std::filesystem::path& file);

// The failure of the last stream operation on `file`, with the C library's error number.
[[noreturn]] void throw_io_error(std::string_view what, const std::filesystem::path& file);

} // namespace pi::archive
