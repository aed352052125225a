// Reading a file at given offsets, so threads can share one open file without a seek position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "os/file_handle.h"

namespace pi::os {

// A file read at given offsets: no shared position to seek, one system call per read.
class PositionedReader {
  public:
    explicit PositionedReader(const std::filesystem::path& file); // throws filesystem_error
    // An open file of this process's own; `file` names it in errors.
    PositionedReader(std::filesystem::path file, FileHandle handle)
        : file_(std::move(file)), handle_(std::move(handle)) {}
    PositionedReader(PositionedReader&&) noexcept = default;
    PositionedReader& operator=(PositionedReader&&) = delete;

    std::uint64_t size() const;
    // Fills `dst` with up to `n` bytes from `offset`; fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, unsigned char* dst, std::size_t n);

  private:
    std::filesystem::path file_;
    FileHandle handle_;
};

} // namespace pi::os
