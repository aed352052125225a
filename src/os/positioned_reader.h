// Reading a file at given offsets, so threads can share one open file without a seek position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "os/unique.h"

namespace pi::os {

// A file read at given offsets: no shared position to seek, one system call per read.
class PositionedReader {
  public:
    explicit PositionedReader(const std::filesystem::path& file); // throws filesystem_error
    PositionedReader(const PositionedReader&) = delete;
    PositionedReader& operator=(const PositionedReader&) = delete;

    std::uint64_t size() const;
    // Fills `dst` with up to `n` bytes from `offset`; fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, unsigned char* dst, std::size_t n);

  private:
    std::filesystem::path file_;
    FileHandle handle_;
};

} // namespace pi::os
