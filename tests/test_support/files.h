// Whole files as bytes, for tests: written in one piece, read back in one piece (a file that
// cannot be opened reads as "").
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pi::test {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace pi::test
