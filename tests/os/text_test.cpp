#include <gtest/gtest.h>

#include "os/text.h"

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
    const char* bad[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"};
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_FALSE(pi::text::is_valid_utf8(bad[i])) << i;
    EXPECT_TRUE(pi::text::is_valid_utf8("plain ascii run longer than eight \xF0\x9F\x98\x80"));
}

} // namespace
