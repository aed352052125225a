// The word-at-a-time paths of the decoders checked against plain per-character definitions.
#include <gtest/gtest.h>

#include <random>

#include "text/text.h"

namespace {

// UTF-16 decoding one unit at a time, as the standard defines it.
std::optional<std::string> reference_utf16(const std::u16string& units) {
    std::string out;
    for (std::size_t k = 0; k < units.size(); ++k) {
        char32_t u = units[k];
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++k] - 0xDC00);
        }
        pi::text::append_utf8(out, u);
    }
    return out;
}

std::string bytes_of(const std::u16string& units, bool big_endian) {
    std::string b;
    for (char16_t u : units) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        b += big_endian ? hi : lo;
        b += big_endian ? lo : hi;
    }
    return b;
}

TEST(TextPaths, Utf16AgreesWithUnitByUnitDecoding) {
    std::mt19937 rng(7);
    // Mostly ASCII, so that the eight-unit path is taken and left at every position.
    const char16_t pool[] = {u'a',  u'Z',   u' ',   u'\r',  u'\n',  0x7F,   0x80,   0xE9,  0x7FF,
                             0x800, 0x20AC, 0xFEFF, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
    for (int c = 0; c < 3000; ++c) {
        std::u16string units;
        std::size_t len = rng() % 40;
        for (std::size_t i = 0; i < len; ++i)
            units +=
                (rng() % 4 != 0) ? static_cast<char16_t>('a' + rng() % 26) : pool[rng() % std::size(pool)];
        auto expected = reference_utf16(units);
        for (bool be : {false, true})
            ASSERT_EQ(pi::text::utf16_to_utf8(bytes_of(units, be), be), expected)
                << "case " << c << " be " << be;
    }
    EXPECT_EQ(pi::text::utf16_to_utf8("abc", false), std::nullopt); // odd byte count
}

TEST(TextPaths, NewlinesInPlaceAgreeWithTheCopy) {
    std::mt19937 rng(11);
    const char pool[] = {'x', 'x', 'x', 'x', 'y', '\r', '\n', '\r'};
    for (int c = 0; c < 3000; ++c) {
        std::string s;
        std::size_t len = rng() % 120;
        // Long runs between line ends as well as dense ones.
        bool sparse = rng() % 2;
        for (std::size_t i = 0; i < len; ++i)
            s += sparse && rng() % 6 ? 'x' : pool[rng() % std::size(pool)];
        std::string expected = pi::text::normalize_newlines(s);
        std::string in_place = s;
        pi::text::normalize_newlines_in_place(in_place);
        ASSERT_EQ(in_place, expected) << "case " << c;
        ASSERT_EQ(in_place.find('\r'), std::string::npos);
    }
}

} // namespace
