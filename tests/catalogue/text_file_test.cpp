#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "os/os.h"
#include "support.h"
#include "test_support/temp_dir.h"

namespace {

using pi::catalogue::read_text_with_fallbacks;
using namespace std::string_literals;

std::string hex(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    std::string text; // UTF-8
};

TEST(ReadTextWithFallbacks, EncodingList) {
    const Case cases[] = {
        {"empty file", "", ""},
        {"UTF-8", "Cirrel caf\xC3\xA9 \xE2\x82\xAC", "Cirrel caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8 mark removed",
         "\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"UTF-8 mark only at the start is removed", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"NULs are well-formed UTF-8", "a\0b\0"s, "a\0b\0"s},
        {"UTF-16 LE mark",
         "\xFF\xFE"
         "a\0\xE9\0"s,
         "a\xC3\xA9"},
        {"UTF-16 BE mark", "\xFE\xFF\0a\0\xE9"s, "a\xC3\xA9"},
        {"UTF-16 LE mark, surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"UTF-16 LE without mark", "\xE9\0a\0"s,
         "\xC3\xA9"
         "a"},
        {"UTF-16 LE without mark, all ASCII, is read as UTF-8", "a\0b\0"s, "a\0b\0"s},
        // utf-16 fails on the lone surrogate, utf-16-le too (mark read as U+FEFF); cp1252 takes it.
        {"UTF-16 mark with unpaired surrogate",
         "\xFF\xFE\x00\xD8"
         "a\0"s,
         "\xC3\xBF\xC3\xBE\0\xC3\x98"
         "a\0"s},
        {"FF FE with an odd length reads as cp1252",
         "\xFF\xFE"
         "a",
         "\xC3\xBF\xC3\xBE"
         "a"},
        {"FF FE, odd length, undefined cp1252 byte: latin-1", "\xFF\xFE\x81", "\xC3\xBF\xC3\xBE\xC2\x81"},
        {"cp1252 with odd length", "\x80 5", "\xE2\x82\xAC 5"},
        {"cp1252 quotes, odd length", "\x93Hi\x94!", "\xE2\x80\x9CHi\xE2\x80\x9D!"},
        {"cp1252 text of even length reads as UTF-16 LE", "\x80 ", "\xE2\x82\x80"},
        {"truncated UTF-8, odd length", "ab\xC3", "ab\xC3\x83"},
        {"overlong UTF-8, odd length", "\xC0\xAFx", "\xC3\x80\xC2\xAFx"},
        {"encoded surrogate, odd length", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"above U+10FFFF, even length: UTF-16 LE", "\xF4\x90\x80\x80", "\xE9\x83\xB4\xE8\x82\x80"},
        {"undefined byte after a lone low surrogate: latin-1", "\x81\0\0\xDC"s, "\xC2\x81\0\0\xC3\x9C"s},
        {"CR LF and lone CR become LF", "a\r\nb\rc\n\r\r\n", "a\nb\nc\n\n\n"},
        {"CR LF in UTF-16",
         "\xFF\xFE"
         "a\0\r\0\n\0b\0\r\0"s,
         "a\nb\n"},
        {"CR LF in cp1252", "\x80\r\n\rz", "\xE2\x82\xAC\n\nz"},
    };
    pi::test::TempDir dir;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto file = dir.path() / ("case" + std::to_string(i) + ".txt");
        pi::test::write_bytes(file, cases[i].bytes);
        std::string got = read_text_with_fallbacks(file);
        EXPECT_EQ(hex(got), hex(cases[i].text)) << "case " << i << ": " << cases[i].what;
    }
}

TEST(ReadTextWithFallbacks, UndefinedCp1252BytesFallToLatin1) {
    pi::test::TempDir dir;
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        // Odd length, so neither UTF-16 reading applies; a lone continuation byte is no UTF-8.
        std::string bytes = "\x80"s + static_cast<char>(b) + "z";
        auto file = dir.path() / "undefined.txt";
        pi::test::write_bytes(file, bytes);
        std::string expected = "\xC2\x80\xC2"s + static_cast<char>(b) + "z";
        EXPECT_EQ(hex(read_text_with_fallbacks(file)), hex(expected)) << "byte " << int(b);
    }
}

TEST(ReadTextWithFallbacks, FileSystemFailuresPassUnchanged) {
    pi::test::TempDir dir;
    const std::filesystem::path paths[] = {dir.path() / "missing.inf", dir.path()};
    for (const auto& path : paths) {
        try {
            read_text_with_fallbacks(path);
            ADD_FAILURE() << "no failure for " << pi::os::utf8(path);
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_EQ(e.path1(), path);
            EXPECT_NE(std::string(e.what()).find(pi::os::utf8(path)), std::string::npos) << e.what();
        }
    }
}

} // namespace
