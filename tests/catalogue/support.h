// Small helpers shared by the catalogue tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/files.h"
#include "text/text.h"

namespace pi::test {

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16 little-endian with a byte-order mark, as the vendor's INF files are.
inline std::string utf16le_bom(std::string_view utf8) { return "\xFF\xFE" + text::utf8_to_utf16le(utf8); }

// The log's records without their time stamps ("INFO: ..."), line ends stripped.
inline std::vector<std::string> log_records(const std::filesystem::path& log_file) {
    std::vector<std::string> records;
    std::istringstream in(read_file(log_file));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "YYYY-MM-DD HH:MM:SS,mmm " is 24 characters.
        records.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    return records;
}

} // namespace pi::test
