// Windows code page 1252, the ANSI code page that the POSIX build stands in with, and the table
// the Windows build uses when the system's ANSI code page is 1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pi::cp1252 {

// The code point of a byte, or nullopt for the five undefined bytes 81, 8D, 8F, 90, 9D.
std::optional<char32_t> decode(unsigned char byte);
// The byte of a code point, or nullopt when the code page lacks it. U+0081, U+008D, U+008F,
// U+0090 and U+009D have no byte: the bytes of the same value are undefined.
std::optional<unsigned char> encode(char32_t cp);
// Strict decoding of a whole text to UTF-8: nullopt when it holds an undefined byte.
std::optional<std::string> to_utf8(std::string_view bytes);
// Decoding of a whole text to UTF-8 in which each undefined byte becomes U+FFFD. Text without
// bytes above 7F is handed back as it came, without a copy.
std::string to_utf8_replacing(std::string bytes);

} // namespace pi::cp1252
