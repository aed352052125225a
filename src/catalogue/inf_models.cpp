#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/text_file.h"
#include "log/log.h"
#include "os/os.h"
#include "os/text.h"

namespace pi::catalogue {

namespace {

// The code point at `i` and its length in bytes; a malformed sequence counts as U+FFFD of one
// byte (the text is valid UTF-8 when it comes from the decoders).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    len = 1;
    if (c < 0x80) return c;
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) return 0xFFFD;
    char32_t cp = c & (0x3F >> (n - 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    len = n;
    return cp;
}

bool is_line_boundary(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Length of the line boundary starting at `i`, or 0 when none starts there.
std::size_t boundary_length(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 2;
        return is_line_boundary(c) ? 1 : 0;
    }
    if (c != 0xC2 && c != 0xE2) return 0;
    std::size_t len;
    return is_line_boundary(code_point_at(s, i, len)) ? len : 0;
}

// Past the white space at `i` that does not end the line.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t' || c == 0x1F) {
            ++i;
        } else if (c >= 0x80) {
            std::size_t len;
            char32_t cp = code_point_at(s, i, len);
            if (!text::is_space(cp) || is_line_boundary(cp)) break;
            i += len;
        } else {
            break;
        }
    }
    return i;
}

// Where the line that `i` is in ends (its boundary, or the end of the text). Every boundary
// starts with a byte below 0x20 or above 0x7F, so the text is searched eight bytes at a time for
// such a byte, and only those are looked at more closely.
std::size_t line_end(std::string_view s, std::size_t i) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const std::size_t n = s.size();
    while (i + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        // Exact for the lowest flagged byte, which is all that is used (little-endian host).
        std::uint64_t flagged = (((x - ones * 0x20) & ~x) | x) & highs;
        if (flagged == 0) {
            i += 8;
            continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
        if (s[i] == '\n' || boundary_length(s, i) != 0) return i;
        ++i;
    }
    for (; i < n; ++i)
        if (boundary_length(s, i) != 0) return i;
    return n;
}

// Where the code point that ends at `e` starts (a malformed one is its last byte alone).
std::size_t code_point_before(std::string_view s, std::size_t b, std::size_t e) {
    std::size_t start = e - 1;
    while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    std::size_t len;
    code_point_at(s, start, len);
    return start + len == e ? start : e - 1;
}

std::string_view trim_view(std::string_view s) {
    std::size_t b = 0, e = s.size(), len;
    while (b < e && text::is_space(code_point_at(s, b, len)))
        b += len;
    while (e > b) {
        std::size_t start = code_point_before(s, b, e);
        if (!text::is_space(code_point_at(s, start, len))) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// The raw name of a model line (^\s*"([^"]+)"\s*=) starting at `i`, if the line is one.
std::optional<std::string_view> model_line_name(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    auto first = static_cast<unsigned char>(s[i]);
    if (first > ' ' && first < 0x80 && first != '"') return std::nullopt; // most lines
    i = skip_blanks(s, i);
    if (i >= n || s[i] != '"') return std::nullopt;
    std::size_t close = i + 1;
    while (close < n && s[close] != '"' && boundary_length(s, close) == 0)
        ++close;
    if (close >= n || s[close] != '"' || close == i + 1) return std::nullopt;
    std::size_t eq = skip_blanks(s, close + 1);
    if (eq >= n || s[eq] != '=') return std::nullopt;
    return s.substr(i + 1, close - i - 1);
}

} // namespace

std::vector<std::string> model_names_in_text(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size();) {
        if (auto raw = model_line_name(text, i)) {
            std::string_view name = trim_view(*raw);
            // A name beginning with "@" would reach PrintUIEntry as an argument file to read.
            if (!name.empty() && name.find('%') == std::string_view::npos && name.front() != '@' &&
                text::code_point_count(name) >= 3)
                names.emplace_back(name);
        }
        std::size_t end = line_end(text, i);
        if (end < text.size()) end += text[end] == '\n' ? 1 : boundary_length(text, end);
        i = end;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> parse_inf_for_models(const std::filesystem::path& inf_path) {
    try {
        // Lines split the same at CR LF, CR and LF, so the text need not be rewritten first.
        return model_names_in_text(read_text_keeping_line_ends(inf_path));
    } catch (...) {
        log::warning("Failed to parse INF " + os::utf8(inf_path) + ": " +
                     log::message_of(std::current_exception()));
        return {};
    }
}

} // namespace pi::catalogue
