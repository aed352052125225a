#include <gtest/gtest.h>

#include "exec/quoting.h"

namespace {

using pi::exec::format_argument_list;
using pi::exec::quote_command_line;

TEST(QuoteCommandLine, FollowsTheRunTimeRules) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"rundll32.exe", "/v", "Type 3 - User Mode"}, R"(rundll32.exe /v "Type 3 - User Mode")"},
        {{"a", ""}, R"(a "")"},
        {{"tab\there"}, "\"tab\there\""},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(a"b)"}, R"(a\"b)"},
        {{R"(a\"b)"}, R"(a\\\"b)"},              // a backslash before a quote is doubled, then \"
        {{R"(a\\"b)"}, R"(a\\\\\"b)"},           // every one of a run
        {{R"(C:\dir\)"}, R"(C:\dir\)"},          // unquoted: a trailing backslash stays single
        {{R"(C:\my dir\)"}, R"("C:\my dir\\")"}, // quoted: doubled so it does not escape the quote
        {{R"(C:\my dir\\)"}, R"("C:\my dir\\\\")"},
        {{R"(a\b\\c)"}, R"(a\b\\c)"}, // backslashes elsewhere are literal
        {{"caf\xC3\xA9 \xF0\x9F\x98\x80"}, "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {{"x", "y z", "\"", "\\"}, R"(x "y z" \" \)"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(quote_command_line(cases[i].args), cases[i].line) << "case " << i;
}

TEST(FormatArgumentList, WritesEachArgumentAsAQuotedLiteral) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{}, "[]"},
        {{"powershell.exe", "-NoProfile"}, "['powershell.exe', '-NoProfile']"},
        {{R"(C:\Temp\HKLM.reg)"}, R"(['C:\\Temp\\HKLM.reg'])"},
        {{"O'Brien"}, R"(["O'Brien"])"},      // an apostrophe alone: double quotes
        {{"it's \"x\""}, R"(['it\'s "x"'])"}, // both: apostrophes, the apostrophe escaped
        {{"say \"x\""}, R"(['say "x"'])"},
        {{"a\tb\nc\rd"}, R"(['a\tb\nc\rd'])"},
        {{std::string("nul\0x\x1F", 6)}, R"(['nul\x00x\x1f'])"},
        {{"caf\xC3\xA9 \xE2\x80\x99"}, "['caf\xC3\xA9 \xE2\x80\x99']"}, // printable characters as they are
        {{"nb\xC2\xA0sp \xC2\x85"}, R"(['nb\xa0sp \x85'])"},
        {{"\xE2\x80\x8B\xE2\x80\xA8"}, R"(['\u200b\u2028'])"},
        {{"\xF3\xB0\x80\x80"}, R"(['\U000f0000'])"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(format_argument_list(cases[i].args), cases[i].shown) << "case " << i;
}

} // namespace
