// Portable Unicode helpers: strict UTF-8 and UTF-16 decoding and encoding.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pi::text {

// Byte scanning. Most text is long runs of bytes that need nothing done; a scan skips them eight
// bytes at a time and stops at the first byte that needs attention.

// The eight bytes at `p` as one word, the byte at the lowest address in the lowest bits on every
// host, so that "lowest flagged byte" means "first in memory".
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k, w >>= 8)
            r = (r << 8) | (w & 0xFF);
        w = r;
    }
    return w;
}

// The index of the first byte at or after `from` that `flags` marks, looking at whole words only:
// `flags` is given each word (as load_word reads it) and returns a mask in which the lowest byte
// holding a set bit is the first byte of the word that needs attention (bits above that byte may
// be set wrongly). Returns the position of that byte, or the start of the last partial word when
// no whole word holds one; the caller looks at those last bytes itself.
template <class Flags> std::size_t find_flagged_word(std::string_view s, std::size_t from, Flags flags) {
    const std::size_t n = s.size();
    for (; from + 8 <= n; from += 8)
        if (std::uint64_t f = flags(load_word(s.data() + from)))
            return from + static_cast<std::size_t>(std::countr_zero(f)) / 8;
    return from;
}

// A set of bytes by value: those above 7F, those below a bound, and one more.
struct ByteStops {
    bool non_ascii = false; // 80 to FF
    unsigned below = 0;     // 00 up to, not including, this (at most 0x80)
    int also = -1;          // one more byte, or -1

    constexpr bool operator()(unsigned char b) const {
        return (non_ascii && b >= 0x80) || b < below || b == also;
    }
    // The word form for find_flagged_word. Each test is exact for the lowest byte it flags.
    constexpr std::uint64_t operator()(std::uint64_t w) const {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        std::uint64_t f = non_ascii ? w & highs : 0;
        if (below) f |= (w - ones * below) & ~w & highs;
        if (also >= 0) {
            std::uint64_t y = w ^ (ones * static_cast<unsigned>(also));
            f |= (y - ones) & ~y & highs;
        }
        return f;
    }
};

// The index of the first byte at or after `from` in `stops`, or s.size().
inline std::size_t find_stop(std::string_view s, std::size_t from, ByteStops stops) {
    std::size_t i = find_flagged_word(s, from, [stops](std::uint64_t w) { return stops(w); });
    while (i < s.size() && !stops(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Length of the leading run of bytes below 0x80.
inline std::size_t ascii_prefix(std::string_view bytes) { return find_stop(bytes, 0, {.non_ascii = true}); }

// UTF-8: one encoder, one decoder (strict, and lenient on top of it), one trim.

// Writes the UTF-8 form of one code point at `p` and returns the end of what it wrote.
constexpr char* put_utf8(char* p, char32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Strict UTF-8 decoding to code points: nullopt on truncated or overlong sequences,
// encoded surrogates and values above U+10FFFF.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the one sequence at `i` and moves `i` past it; false (and `i` unchanged) when it is
// malformed.
bool next_code_point(std::string_view utf8, std::size_t& i, char32_t& cp);
// The same, reading a malformed sequence as U+FFFD of one byte.
inline char32_t next_code_point_or_replacement(std::string_view utf8, std::size_t& i) {
    char32_t cp;
    if (next_code_point(utf8, i, cp)) return cp;
    ++i;
    return 0xFFFD;
}

// Strict UTF-16 (given byte order) to UTF-8: nullopt on an odd byte count or an unpaired
// surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian);

// UTF-8 (assumed valid) to UTF-16 little-endian bytes, no byte-order mark.
std::string utf8_to_utf16le(std::string_view utf8);

// Code point iteration over valid UTF-8.
std::u32string to_u32(std::string_view utf8);
std::string from_u32(std::u32string_view s);

// Number of code points in valid UTF-8.
std::size_t code_point_count(std::string_view utf8);

// Turns every CR LF and every lone CR into LF.
std::string normalize_newlines(std::string_view s);
void normalize_newlines_in_place(std::string& s);

// C0 controls, DEL and C1 controls.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// The bytes that a control or a character beyond ASCII starts with in UTF-8.
constexpr ByteStops control_or_non_ascii{.non_ascii = true, .below = 0x20, .also = 0x7F};
// Whether UTF-8 text holds one.
bool has_control(std::string_view utf8);

// The invisible marks and embeddings that change the direction of text (U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069): shown, they make text read as other text.
constexpr bool is_bidi_control(char32_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
// The first of them in UTF-8 text, or 0 when there is none.
char32_t first_bidi_control(std::string_view utf8);

// White space as the program defines it (tab, LF, VT, FF, CR, 1C-1F, blank, NEL, NBSP,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_space(char32_t c);
// Trims that white space at both ends of UTF-8 text.
std::string trim(std::string_view utf8);
std::string_view trim_view(std::string_view utf8);

// ASCII lower case (other characters unchanged).
std::string ascii_lower(std::string_view s);
// Unicode-aware lower case of the common scripts (used for case-insensitive search).
std::string lower(std::string_view utf8);

} // namespace pi::text
