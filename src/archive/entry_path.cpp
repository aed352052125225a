#include "archive/zip.h"
#include "os/os.h"

namespace pi::archive {
namespace {

bool starts_with_drive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

} // namespace

// Both separators count, and a drive prefix is stripped from every component, not only the
// first: on Windows "a/C:b" would otherwise join as a drive-relative path that leaves the target.
std::filesystem::path safe_entry_path(std::string_view entry_name) {
    std::filesystem::path out;
    std::size_t i = 0;
    while (i <= entry_name.size()) {
        std::size_t j = entry_name.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = entry_name.size();
        std::string_view part = entry_name.substr(i, j - i);
        i = j + 1;
        while (starts_with_drive(part))
            part.remove_prefix(2);
        if (part.empty() || part == "." || part == "..") continue;
        std::filesystem::path p = os::u8path(part);
        // Whatever else the platform's path type reads as a root (on Windows any character
        // before a colon) would make the join below replace the path instead of extending it.
        while (p.has_root_path())
            p = p.relative_path();
        if (p.empty() || p == "." || p == "..") continue;
        out /= p;
    }
    return out;
}

} // namespace pi::archive
