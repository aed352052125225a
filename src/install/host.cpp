// Host checks written out by hand: the host-name rule needs look-behind, which std::regex lacks,
// and the address forms are easier to get exactly right as small parsers.
#include <vector>

#include "install/job.h"
#include "text/text.h"

namespace pi::install {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Dotted decimal: four numbers 0-255, no leading zeros.
bool is_ipv4(std::string_view s) {
    auto parts = split(s, '.');
    if (parts.size() != 4) return false;
    for (auto p : parts) {
        if (p.empty() || p.size() > 3) return false;
        for (char c : p)
            if (!is_digit(c)) return false;
        if (p.size() > 1 && p[0] == '0') return false;
        int v = 0;
        for (char c : p)
            v = v * 10 + (c - '0');
        if (v > 255) return false;
    }
    return true;
}

bool is_hextet(std::string_view p) {
    if (p.empty() || p.size() > 4) return false;
    for (char c : p)
        if (!is_hex(c)) return false;
    return true;
}

// The text forms of RFC 4291 section 2.2, optionally followed by "%" and a zone identifier.
bool is_ipv6(std::string_view s) {
    std::size_t percent = s.find('%');
    if (percent != std::string_view::npos) {
        std::string_view zone = s.substr(percent + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
        s = s.substr(0, percent);
    }
    auto parts = split(s, ':');
    if (parts.size() < 3) return false;
    const std::size_t last = parts.size() - 1;
    // A dotted IPv4 tail stands for the last two groups.
    bool ipv4_tail = parts[last].find('.') != std::string_view::npos;
    if (ipv4_tail && !is_ipv4(parts[last])) return false;
    const std::size_t groups = parts.size() + (ipv4_tail ? 1 : 0);
    if (groups > 9) return false; // eight groups, plus one empty end of a leading or trailing "::"

    // An empty part between two colons is the one "::"; an empty first or last part must belong to it.
    std::size_t skip = 0;
    for (std::size_t i = 1; i < last; ++i) {
        if (!parts[i].empty()) continue;
        if (skip) return false;
        skip = i;
    }
    const bool empty_first = parts[0].empty(), empty_last = parts[last].empty();
    if (skip) {
        std::size_t before = skip - (empty_first ? 1 : 0);
        std::size_t after = groups - skip - 1 - (empty_last ? 1 : 0);
        if (empty_first && before != 0) return false;
        if (empty_last && after != 0) return false;
        if (before + after > 7) return false; // "::" stands for at least one group
    } else if (groups != 8 || empty_first || empty_last) {
        return false;
    }
    for (std::size_t i = 0; i <= last; ++i) {
        if (skip && (i == skip || (i == 0 && empty_first) || (i == last && empty_last))) continue;
        if (i == last && ipv4_tail) continue;
        if (!is_hextet(parts[i])) return false;
    }
    return true;
}

// 1-253 characters of labels joined by single dots; each label 1-63 letters, digits or hyphens,
// not ending with a hyphen; the whole text does not begin with one.
bool is_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253 || s.front() == '-') return false;
    for (auto label : split(s, '.')) {
        if (label.empty() || label.size() > 63 || label.back() == '-') return false;
        for (char c : label)
            if (!is_alnum(c) && c != '-') return false;
    }
    return true;
}

} // namespace

bool is_valid_host(std::string_view host) {
    std::string h = text::trim(host);
    // Only a zone identifier could carry one, and the host reaches the log and command lines.
    if (h.empty() || text::first_line_breaker(h)) return false;
    return is_ipv4(h) || is_ipv6(h) || is_host_name(h);
}

} // namespace pi::install
