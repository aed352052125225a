// Text as code points, without the operating system: strict UTF-8 and UTF-16, controls and line
// breakers, white space, case. The word-at-a-time byte scan under it is in byte_scan.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pi::text {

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
// Whether UTF-8 text holds one.
bool has_control(std::string_view utf8);

// A control or a line or paragraph separator (U+2028, U+2029): what starts a new line somewhere
// (a log viewer, a registry file, a command line, a message box) or moves a terminal's cursor.
constexpr bool is_line_breaker(char32_t c) { return is_control(c) || c == 0x2028 || c == 0x2029; }
// The first one in UTF-8 text (U+0000 included), or nullopt. A malformed byte counts as U+FFFD.
std::optional<char32_t> first_line_breaker(std::string_view utf8);

// The invisible marks and embeddings that change the direction of text (U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069): shown, they make text read as other text.
constexpr bool is_bidi_control(char32_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
// The first of them in UTF-8 text, or nullopt.
std::optional<char32_t> first_bidi_control(std::string_view utf8);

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
