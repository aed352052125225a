// SHA-256 (FIPS 180-4), for telling the driver package this release ships from any other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pi::catalogue {

class Sha256 {
  public:
    Sha256();
    void update(const unsigned char* data, std::size_t size);
    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string hex_digest();

  private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes hashed so far
};

std::string sha256_hex(std::string_view bytes);

// The whole file's digest; a file that cannot be opened or read throws filesystem_error.
std::string file_sha256(const std::filesystem::path& file);

} // namespace pi::catalogue
