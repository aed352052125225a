// Binary file streams opened by std::filesystem path, failing with filesystem_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace pi::archive {

std::ifstream open_for_reading(const std::filesystem::path& file);
std::ofstream open_for_writing(const std::filesystem::path& file); // truncates

// The failure of the last stream operation on `file`, with the C library's error number.
[[noreturn]] void throw_io_error(std::string_view what, const std::filesystem::path& file);

// A file read at given offsets: no shared position to seek, one system call per read.
class PositionedReader {
  public:
    explicit PositionedReader(const std::filesystem::path& file); // throws filesystem_error
    ~PositionedReader();
    PositionedReader(const PositionedReader&) = delete;
    PositionedReader& operator=(const PositionedReader&) = delete;

    std::uint64_t size() const;
    // Fills `dst` with up to `n` bytes from `offset`; fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, unsigned char* dst, std::size_t n);

  private:
    std::filesystem::path file_;
    void* handle_; // a file descriptor on POSIX, a HANDLE on Windows
};

} // namespace pi::archive
