#include <stdexcept>

#include "e2e/file_size_limit.h"

namespace pi::test {

// Windows has no per-process file size limit; the rows that need one run natively.
bool FileSizeLimit::supported() { return false; }
FileSizeLimit::FileSizeLimit(std::uint64_t) { throw std::logic_error("no file size limit on Windows"); }
FileSizeLimit::~FileSizeLimit() = default;

} // namespace pi::test
