#include <gtest/gtest.h>

#include "text/cp1252.h"
#include "text/text.h"

namespace {

bool undefined(unsigned b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// Every byte, alone and inside ASCII runs of lengths around the eight-byte steps: the whole-text
// decoders agree with the byte table, and encoding takes each defined byte back.
TEST(Cp1252, WholeTextDecodingAgreesWithTheByteTable) {
    for (unsigned b = 0; b < 256; ++b) {
        auto cp = pi::cp1252::decode(static_cast<unsigned char>(b));
        ASSERT_EQ(cp.has_value(), !undefined(b)) << b;
        std::string utf8;
        pi::text::append_utf8(utf8, cp.value_or(0xFFFD));
        if (cp) {
            EXPECT_EQ(pi::cp1252::encode(*cp), static_cast<unsigned char>(b)) << b;
        }
        for (std::size_t pad : {0, 5, 8, 13, 17}) {
            // The runs after the first byte above 7F too: a leading one starts the decoding there.
            std::string a(pad, 'x'), z(pad / 2, 'y');
            std::string in = "\xE9" + a + static_cast<char>(b) + z + "\xE9" + a;
            std::string want = "\xC3\xA9" + a + utf8 + z + "\xC3\xA9" + a;
            EXPECT_EQ(pi::cp1252::to_utf8_replacing(in), want) << b << " " << pad;
            auto strict = pi::cp1252::to_utf8(in);
            if (undefined(b)) {
                EXPECT_FALSE(strict) << b;
            } else {
                EXPECT_EQ(strict, want) << b << " " << pad;
            }
        }
    }
}

TEST(Cp1252, CodePointsWithoutAByte) {
    for (char32_t c : {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F, 0x100, 0x416, 0x2123, 0x1F600})
        EXPECT_FALSE(pi::cp1252::encode(c)) << static_cast<unsigned>(c);
}

TEST(Cp1252, AsciiTextComesBackUnchanged) {
    std::string ascii(100000, 'q');
    ascii[99999] = '\n';
    EXPECT_EQ(pi::cp1252::to_utf8_replacing(ascii), ascii);
    EXPECT_EQ(pi::cp1252::to_utf8_replacing(""), "");
}

} // namespace
