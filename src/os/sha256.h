// SHA-256 from the operating system's own implementation (CNG on Windows, libcrypto elsewhere),
// for telling the driver package this release ships from any other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pi::os {

// One digest fed in pieces. Throws std::system_error when the system cannot provide SHA-256.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string hex_digest();

  private:
    void finish(unsigned char (&digest)[32]); // the system's part of hex_digest()

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);

// The whole file's digest, read in large pieces; a file that cannot be opened or read throws
// filesystem_error.
std::string file_sha256(const std::filesystem::path& file);

} // namespace pi::os
