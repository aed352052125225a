#include "os/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pi::text {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {
constexpr std::uint64_t high_bits = 0x8080808080808080;
} // namespace

std::size_t ascii_prefix(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        if (w & high_bits) break;
    }
    while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    int len;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        if (!next_code_point(bytes, i, cp)) return std::nullopt;
        out += cp;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // ASCII runs dominate real files; skip them eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            unsigned char any = 0;
            for (int k = 0; k < 8; ++k)
                any |= static_cast<unsigned char>(bytes[i + k]);
            if (any & 0x80) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        char32_t cp;
        if (!next_code_point(bytes, i, cp)) return false;
    }
    return true;
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size() / 2;
    const int lo = big_endian ? 1 : 0;
    auto unit = [&](std::size_t k) -> char32_t { return in[2 * k + lo] | (in[2 * k + (1 - lo)] << 8); };
    // Written through a pointer into a buffer grown by hand: appending character by character
    // costs several times the decoding itself on large INF files.
    std::string out(n + n / 8 + 16, '\0');
    char* p = out.data();
    char* end = p + out.size();
    auto grow = [&](std::size_t need) {
        std::size_t used = p - out.data();
        if (static_cast<std::size_t>(end - p) >= need) return;
        out.resize(out.size() * 2 + need);
        p = out.data() + used;
        end = out.data() + out.size();
    };
    // ASCII runs dominate: eight units at a time when all of them are below 0x80 (the word
    // arithmetic assumes a little-endian host, as every Windows target is).
    static_assert(std::endian::native == std::endian::little);
    const std::uint64_t not_ascii = big_endian ? 0x80FF80FF80FF80FF : 0xFF80FF80FF80FF80;
    const int shift = big_endian ? 8 : 0;
    auto pack = [shift](std::uint64_t x) {
        x >>= shift;
        return (x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) | ((x >> 24) & 0xFF000000);
    };
    std::size_t k = 0;
    while (k < n) {
        if (k + 8 <= n) {
            std::uint64_t a, b;
            std::memcpy(&a, in + 2 * k, 8);
            std::memcpy(&b, in + 2 * k + 8, 8);
            if (((a | b) & not_ascii) == 0) {
                grow(8);
                std::uint64_t packed = pack(a) | (pack(b) << 32);
                std::memcpy(p, &packed, 8);
                p += 8, k += 8;
                continue;
            }
        }
        char32_t u = unit(k++);
        grow(4);
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u >= 0xDC00 || k >= n) return std::nullopt;
            char32_t v = unit(k);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            ++k;
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        }
        if (u < 0x800) {
            p[0] = static_cast<char>(0xC0 | (u >> 6));
            p[1] = static_cast<char>(0x80 | (u & 0x3F));
            p += 2;
        } else if (u < 0x10000) {
            p[0] = static_cast<char>(0xE0 | (u >> 12));
            p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            p[2] = static_cast<char>(0x80 | (u & 0x3F));
            p += 3;
        } else {
            p[0] = static_cast<char>(0xF0 | (u >> 18));
            p[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            p[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            p[3] = static_cast<char>(0x80 | (u & 0x3F));
            p += 4;
        }
    }
    out.resize(p - out.data());
    return out;
}

std::string utf8_to_utf16le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        if (!next_code_point(utf8, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        if (!next_code_point(utf8, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        out += cp;
    }
    return out;
}

std::string from_u32(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void normalize_newlines_in_place(std::string& s) {
    std::size_t r = s.find('\r');
    if (r == std::string::npos) return;
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    char* d = s.data();
    const std::size_t n = s.size();
    std::size_t w = r;
    // Eight bytes at a time up to the next CR (w <= r throughout). A word is stored whole only
    // where it cannot reach input not yet read; what it writes past the CR is overwritten later.
    while (r + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, d + r, 8);
        std::uint64_t y = x ^ (ones * '\r');
        std::uint64_t cr = (y - ones) & ~y & highs; // exact for the lowest CR (little-endian)
        std::size_t k = cr ? static_cast<std::size_t>(std::countr_zero(cr)) / 8 : 8;
        if (w + 8 <= r || w == r) {
            std::memcpy(d + w, &x, 8);
        } else {
            std::memmove(d + w, d + r, k);
        }
        w += k, r += k;
        if (k == 8) continue;
        d[w++] = '\n';
        if (++r < n && d[r] == '\n') ++r;
    }
    while (r < n) {
        char c = d[r++];
        if (c == '\r') {
            d[w++] = '\n';
            if (r < n && d[r] == '\n') ++r;
        } else {
            d[w++] = c;
        }
    }
    s.resize(w);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim(std::string_view utf8) { return std::string(trim_view(utf8)); }

std::string_view trim_view(std::string_view utf8) {
    // Works on the bytes: only the code points at both ends are decoded.
    std::size_t b = 0;
    while (b < utf8.size()) {
        std::size_t i = b;
        char32_t cp;
        if (!next_code_point(utf8, i, cp) || !is_space(cp)) break;
        b = i;
    }
    std::size_t e = utf8.size();
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        std::size_t i = start;
        char32_t cp;
        if (!next_code_point(utf8, i, cp) || i != e || !is_space(cp)) break;
        e = start;
    }
    return utf8.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
char32_t lower_cp(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32; // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                           // Latin Extended-A
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2) ? c + 1 : c;
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32; // full-width Latin
    return c;
}
} // namespace

std::string lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : to_u32(utf8))
        append_utf8(out, lower_cp(c));
    return out;
}

} // namespace pi::text
