#include "sim/inf.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "os/files.h"
#include "text/cp1252.h"
#include "text/text.h"

namespace pi::winsim {

std::optional<std::string> read_text(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::string b = os::read_whole_file(p);
    std::optional<std::string> t;
    if (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE')
        t = text::utf16_to_utf8(b.substr(2), false);
    else if (b.size() >= 2 && b[0] == '\xFE' && b[1] == '\xFF')
        t = text::utf16_to_utf8(b.substr(2), true);
    if (!t) {
        if (b.rfind("\xEF\xBB\xBF", 0) == 0) b.erase(0, 3);
        if (text::is_valid_utf8(b)) {
            t = b;
        } else {
            std::string s;
            for (unsigned char c : b)
                text::append_utf8(s, cp1252::decode(c).value_or(c));
            t = s;
        }
    }
    return text::normalize_newlines(*t);
}

std::vector<std::string> inf_models(const std::string& text) {
    std::set<std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] != '"') continue;
        auto close = line.find('"', i + 1);
        if (close == std::string::npos || close == i + 1) continue;
        std::size_t j = close + 1;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t'))
            ++j;
        if (j >= line.size() || line[j] != '=') continue;
        std::string name = text::trim(line.substr(i + 1, close - i - 1));
        if (name.find('%') != std::string::npos || text::code_point_count(name) < 3) continue;
        names.insert(name);
    }
    return {names.begin(), names.end()};
}

} // namespace pi::winsim
