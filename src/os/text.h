// Portable Unicode helpers: strict UTF-8 and UTF-16 decoding and encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pi::text {

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Strict UTF-8 decoding to code points: nullopt on truncated or overlong sequences,
// encoded surrogates and values above U+10FFFF.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the one sequence at `i` and moves `i` past it; false (and `i` unchanged) when it is
// malformed.
bool next_code_point(std::string_view utf8, std::size_t& i, char32_t& cp);

// Length of the leading run of bytes below 0x80.
std::size_t ascii_prefix(std::string_view bytes);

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
