// Whole files as bytes, for tests: written in one piece (a failure throws), read back in one
// piece (a missing file reads as "").
#pragma once

#include <filesystem>
#include <string>

#include "os/files.h"

namespace pi::test {

inline std::string read_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) ? os::read_whole_file(p) : std::string();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    os::write_whole_file(p, bytes);
}

} // namespace pi::test
