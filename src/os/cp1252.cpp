#include "os/cp1252.h"

#include "os/text.h"

namespace pi::cp1252 {

namespace {
// 0x80..0x9F; 0 marks the undefined bytes.
constexpr char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

std::optional<char32_t> decode(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    char32_t c = high[byte - 0x80];
    if (c == 0) return std::nullopt;
    return c;
}

std::optional<unsigned char> encode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (high[i] != 0 && high[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::optional<std::string> to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
            continue;
        }
        auto cp = decode(b);
        if (!cp) return std::nullopt;
        text::append_utf8(out, *cp);
    }
    return out;
}

} // namespace pi::cp1252
