#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/file_system.h"

namespace pi::os {

namespace fs = std::filesystem;

std::string file_name_case_key(std::string_view utf8) { return std::string(utf8); }

void replace_file(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw fs::filesystem_error("cannot move file into place", from, to,
                                   std::error_code(errno, std::generic_category()));
}

} // namespace pi::os
