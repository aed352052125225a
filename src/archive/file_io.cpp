#include "archive/file_io.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace pi::archive {

void throw_io_error(std::string_view what, const std::filesystem::path& file) {
    int e = errno;
    throw std::filesystem::filesystem_error(std::string(what), file,
                                            std::error_code(e ? e : EIO, std::generic_category()));
}

std::ifstream open_for_reading(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw_io_error("cannot open file for reading", file);
    return in;
}

} // namespace pi::archive
