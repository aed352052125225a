#include <string>
#include <string_view>

#include "os/os.h"

namespace pi::os {

namespace {
void append_digits(std::string& s, int v, std::size_t width) {
    std::string d = std::to_string(v);
    if (d.size() < width) s.append(width - d.size(), '0');
    s += d;
}
} // namespace

std::string format_time(const LocalTime& t, std::string_view pattern) {
    std::string s;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            s += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'Y': append_digits(s, t.year, 4); break;
        case 'm': append_digits(s, t.month, 2); break;
        case 'd': append_digits(s, t.day, 2); break;
        case 'H': append_digits(s, t.hour, 2); break;
        case 'M': append_digits(s, t.minute, 2); break;
        case 'S': append_digits(s, t.second, 2); break;
        case '3': append_digits(s, t.microsecond / 1000, 3); break;
        case '6': append_digits(s, t.microsecond, 6); break;
        default: s += '%', s += pattern[i]; break;
        }
    }
    return s;
}

} // namespace pi::os
