#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "text/byte_scan.h"
#include "text/text.h"

namespace {

TEST(Text, TrimRemovesOnlyTheProgramsWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r\x1c\x1f x \x1d", "x"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},           // no-break space, ideographic space
        {" \xE2\x80\xA8 z \xC2\x85", "z"},        // line separator, NEL
        {"\xEF\xBB\xBFmark", "\xEF\xBB\xBFmark"}, // U+FEFF is not white space
        {"\xC3\xA9", "\xC3\xA9"},
        {"   ", ""},
        {"", ""},
        {"x\xC3", "x\xC3"}, // a malformed tail is kept, not trimmed into
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::text::trim(cases[i].in), cases[i].out) << "case " << i;
}

TEST(Text, Utf16RoundTripAndStrictness) {
    std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A é € 😀
    std::string le = pi::text::utf8_to_utf16le(s);
    EXPECT_EQ(le.size(), 2u * 5u);
    EXPECT_EQ(pi::text::utf16_to_utf8(le, false), s);
    EXPECT_FALSE(pi::text::utf16_to_utf8(le.substr(0, 9), false));            // odd byte count
    EXPECT_FALSE(pi::text::utf16_to_utf8(std::string("\x3D\xD8", 2), false)); // lone high surrogate
    EXPECT_FALSE(pi::text::utf16_to_utf8(std::string("\x00\xDC", 2), false)); // lone low surrogate
}

TEST(Text, StrictUtf8RefusesMalformedSequences) {
    // F8-FF never lead a sequence: neither the old 5- and 6-byte forms nor as 4-byte leads.
    const char* bad[] = {"\xC0\xAF",
                         "\xE0\x80\xAF",
                         "\xED\xA0\x80",
                         "\xF4\x90\x80\x80",
                         "\xE2\x82",
                         "\x80",
                         "\xF8\x88\x80\x80\x80",
                         "\xFC\x84\x80\x80\x80\x80",
                         "\xFC\x80\x80\x80",
                         "\xF9\x80\x80\x80",
                         "\xFF\x80\x80\x80"};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        EXPECT_FALSE(pi::text::is_valid_utf8(bad[i])) << i;
        EXPECT_FALSE(pi::text::decode_utf8(bad[i])) << i;
    }
    EXPECT_TRUE(pi::text::is_valid_utf8("plain ascii run longer than eight \xF0\x9F\x98\x80"));
}

// The word-at-a-time scan against a byte-by-byte one, for every set of stops in use, from every
// start: random text of mostly plain bytes, so that runs end anywhere within a word, with the
// bytes next to each stop's edge (1F/20, 7E/7F/80) common.
TEST(Text, FindStopAgreesWithAByteLoop) {
    const pi::text::ByteStops sets[] = {
        {.non_ascii = true},
        {.also = '\r'},
        {.non_ascii = true, .below = 0x20},
        pi::text::control_or_non_ascii,
        {.below = 0x80},
        {.below = 1},
        {.also = 0xFF},
    };
    const unsigned char edges[] = {0x00, 0x01, 0x0A, 0x0D, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xC2, 0xFE, 0xFF};
    std::mt19937 rng(7);
    for (int c = 0; c < 2000; ++c) {
        std::string s(rng() % 40, 'x');
        for (char& ch : s)
            if (rng() % 5 == 0) ch = static_cast<char>(edges[rng() % std::size(edges)]);
        for (std::size_t k = 0; k < std::size(sets); ++k) {
            for (std::size_t from = 0; from <= s.size(); ++from) {
                std::size_t want = from;
                while (want < s.size() && !sets[k](static_cast<unsigned char>(s[want])))
                    ++want;
                ASSERT_EQ(pi::text::find_stop(s, from, sets[k]), want)
                    << "case " << c << ", set " << k << ", from " << from;
            }
        }
    }
}

TEST(Text, HasControl) {
    struct Case {
        std::string utf8;
        bool control;
    } cases[] = {
        {"Cirrel CX-2100", false},
        {"caf\xC3\xA9 \xC2\xA0\xC2\xBF \xE2\x82\xAC", false}, // C2 A0 and C2 BF are no controls
        {std::string("a\0b", 3), true},
        {"tab\there", true},
        {"\x1B[2K", true},
        {"del\x7F", true},
        {"c1 \xC2\x80", true},
        {"c1 \xC2\x9F", true},
        {"\xC2", false}, // a malformed tail is no control
        {"\x1F", true},
        {" ~", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::text::has_control(cases[i].utf8), cases[i].control) << "case " << i;
}

// The first breaker wherever it lies: before, inside and after a whole word of plain bytes.
TEST(Text, FirstLineBreaker) {
    const std::string run(19, 'a');
    struct Case {
        std::string utf8;
        std::optional<char32_t> breaker;
    } cases[] = {
        {"", std::nullopt},
        {"Cirrel CX-2100 caf\xC3\xA9 \xC2\xA0 \xE2\x80\xA7 \xE2\x80\xAA", std::nullopt}, // U+2027, U+202A
        {run + std::string("\0", 1) + "\n", U'\0'},
        {run + "\r\n", U'\r'},
        {"\x1F" + run, 0x1F},
        {run + "\x7F", 0x7F},
        {run + "\xC2\x85" + "\n", 0x85},
        {"\xC2\x9F", 0x9F},
        {run + "\xE2\x80\xA8", 0x2028},
        {"x\xE2\x80\xA9\t", 0x2029},
        {"\xC2\xE2\x80\xA8", 0x2028}, // after a malformed byte, the scan goes on
        {"\xC2", std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::text::first_line_breaker(cases[i].utf8), cases[i].breaker) << "case " << i;
}

TEST(Text, FirstBidiControl) {
    struct Case {
        std::string utf8;
        std::optional<char32_t> first;
    } cases[] = {
        {"plain", std::nullopt},
        {"a\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         std::nullopt}, // neighbours
        {"\xE2\x80\x8E", 0x200E},
        {"x\xE2\x80\x8F", 0x200F},
        {"\xE2\x80\xAA\xE2\x80\xAE", 0x202A},
        {"ab\xE2\x80\xAE"
         "cd",
         0x202E},
        {"\xE2\x81\xA6", 0x2066},
        {"\xE2\x82\xAC\xE2\x81\xA9", 0x2069}, // after a euro sign
        {"\xE2\xE2\x80\xAE", 0x202E},         // after a malformed byte
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::text::first_bidi_control(cases[i].utf8), cases[i].first) << "case " << i;
}

// UTF-16 of every width in random order, both byte orders, with ASCII runs that end anywhere in a
// word: decoded back to the same UTF-8.
TEST(Text, Utf16DecodingOfMixedRuns) {
    const char32_t pool[] = {U'a',  U'b',  U'\x7F', 0x80,   0xE9,    0x416,
                             0x7FF, 0x800, 0x20AC,  0xFFFD, 0x1F600, 0x10FFFF};
    std::mt19937 rng(3);
    for (int c = 0; c < 1000; ++c) {
        std::string utf8;
        for (std::size_t n = rng() % 50; n > 0; --n)
            pi::text::append_utf8(utf8, rng() % 3 ? U'x' : pool[rng() % std::size(pool)]);
        std::string le = pi::text::utf8_to_utf16le(utf8), be = le;
        for (std::size_t k = 0; k + 1 < be.size(); k += 2)
            std::swap(be[k], be[k + 1]);
        ASSERT_EQ(pi::text::utf16_to_utf8(le, false), utf8) << "case " << c;
        ASSERT_EQ(pi::text::utf16_to_utf8(be, true), utf8) << "case " << c;
    }
}

} // namespace
