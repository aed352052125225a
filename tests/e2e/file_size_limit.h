// A full disk, as far as this process and its children can tell: no file may grow beyond a
// limit while the object lives (writes past it fail instead of ending the process).
#pragma once

#include <cstdint>

namespace pi::test {

class FileSizeLimit {
  public:
    static bool supported();
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uint64_t old_limit_ = 0;
};

} // namespace pi::test
