#include "archive/entry_name.h"
#include "archive/zip.h"
#include "os/fs.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::archive {
namespace {

bool starts_with_drive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Windows opens a device, not a file, for these names in any folder, with any extension or
// stream suffix and trailing blanks ("NUL.txt", "com1:x", "CON .inf").
bool is_device_name(std::string_view part) {
    std::string name(part.substr(0, part.find_first_of(".:")));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    name = text::ascii_lower(name);
    if (name == "con" || name == "prn" || name == "aux" || name == "nul" || name == "conin$" ||
        name == "conout$")
        return true;
    if ((name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0) && name.size() > 3) {
        std::string tail = name.substr(3);
        return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
               tail == "\xC2\xB2" || tail == "\xC2\xB3";
    }
    return false;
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
        // Windows drops trailing dots and blanks of a name itself ("a.txt." is "a.txt"); doing
        // it here keeps folders and files where Windows would put them, whatever the depth.
        if (os::is_windows())
            while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                part.remove_suffix(1);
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

std::string_view namespace_refusal(std::string_view name) {
    auto sep = [&](std::size_t i) { return name[i] == '\\' || name[i] == '/'; };
    if (name.size() < 4 || !sep(0) || !sep(3)) return {};
    if (sep(1) && name[2] == '?')
        return "its name begins with \\\\?\\, a path of the Windows object namespace";
    if (name[1] == '?' && name[2] == '?')
        return "its name begins with \\??\\, a path of the Windows object namespace";
    if (sep(1) && name[2] == '.')
        return "its name begins with \\\\.\\, a path of the Windows device namespace";
    return {};
}

// Refused on every platform, though only Windows gives them their meaning: the package is made
// for Windows, and the native build is where these rules are tested and fuzzed.
std::string_view name_refusal(const std::filesystem::path& rel) {
    for (const auto& part : rel) {
        std::string name = os::utf8(part);
        if (is_device_name(name)) return "its name is that of a device";
        if (name.find(':') != std::string::npos) return "its name holds a colon (a data stream on Windows)";
    }
    return {};
}

std::string entry_key(const std::filesystem::path& rel) {
    auto generic = rel.generic_u8string();
    return os::file_name_case_key(std::string(generic.begin(), generic.end()));
}

} // namespace pi::archive
