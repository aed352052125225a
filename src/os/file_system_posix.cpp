#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/file_system.h"

namespace pi::os {

namespace fs = std::filesystem;

bool is_reparse_point(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void remove_reparse_point(const fs::path& path) {
    if (::unlink(path.c_str()) != 0)
        throw fs::filesystem_error("cannot remove link", path,
                                   std::error_code(errno, std::generic_category()));
}

std::string file_name_case_key(std::string_view utf8) { return std::string(utf8); }

void replace_file(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw fs::filesystem_error("cannot move file into place", from, to,
                                   std::error_code(errno, std::generic_category()));
}

} // namespace pi::os
