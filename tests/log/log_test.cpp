#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "text/text.h"

namespace {

TEST(Log, RecordFormatAndEscapes) {
    pi::test::TempDir dir;
    auto file = dir.path() / "x.log";
    pi::log::open(file);
    pi::log::info("Installer started");
    pi::log::warning("caf\xC3\xA9 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80 end"); // é Ж € 😀
    pi::log::debug("two\nlines");
    pi::log::close();
    std::string nl = pi::os::line_end();
    std::string text = pi::test::read_file(file);
    std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO: Installer started)");
    EXPECT_TRUE(std::regex_search(text, head)) << text;
    EXPECT_NE(text.find("WARNING: caf\xE9 \\u0416 \x80 \\U0001f600 end" + nl), std::string::npos) << text;
    EXPECT_NE(text.find("DEBUG: two" + nl + "lines" + nl), std::string::npos);
}

// A log that cannot be opened says why, as the system said it; the log open before goes on.
TEST(Log, AFailedOpenCarriesTheSystemsReason) {
    pi::test::TempDir dir;
    pi::log::open(dir.path() / "before.log");
    const auto missing = dir.path() / "no such folder" / "x.log";
    try {
        pi::log::open(missing);
        ADD_FAILURE() << "opened";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
        EXPECT_EQ(e.path1(), missing);
    }
    pi::log::info("still here");
    pi::log::close();
    EXPECT_NE(pi::test::read_file(dir.path() / "before.log").find("INFO: still here"), std::string::npos);
}

// Code page 1252 by character: what it holds is written as its byte, the rest escaped. The five
// code points whose bytes the code page leaves undefined are escaped too. Long ASCII runs around
// each character cross the eight-byte steps of the scan.
TEST(Log, EncodingInCodePage1252) {
    if (pi::os::ansi_code_page() != 1252) GTEST_SKIP() << "ANSI code page " << pi::os::ansi_code_page();
    struct Case {
        const char* utf8;
        std::string logged;
    } cases[] = {
        {"\xC2\x81", "\\x81"},
        {"\xC2\x8D", "\\x8d"},
        {"\xC2\x8F", "\\x8f"},
        {"\xC2\x90", "\\x90"},
        {"\xC2\x9D", "\\x9d"},
        {"\xC2\x80", "\\x80"},                // U+0080 is not the euro sign's byte
        {"\xE2\x82\xAC", "\x80"},             // euro sign
        {"\xC5\x92\xE2\x84\xA2", "\x8C\x99"}, // OE ligature, trade mark
        {"\xC3\xA9\xC3\xBF", "\xE9\xFF"},
        {"\xD0\x96", "\\u0416"},
        {"\xF0\x9F\x98\x80", "\\U0001f600"},
        {"\xC3", "\\ufffd"}, // malformed UTF-8
    };
    const std::string nl = pi::os::line_end();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::size_t pad : {0, 7, 8, 9}) {
            std::string a(pad, 'a'), b(pad + 3, 'b');
            std::string in = a + cases[i].utf8 + b + "\n" + a;
            EXPECT_EQ(pi::log::to_log_encoding(in), a + cases[i].logged + b + nl + a)
                << "case " << i << ", pad " << pad;
        }
    }
    EXPECT_EQ(pi::log::to_log_encoding("0123456789\n0123456789\n\n"),
              "0123456789" + nl + "0123456789" + nl + nl);
}

// No text forges a line: every control but LF is escaped, in any code page. Runs of plain bytes
// around each cross the eight-byte steps of the scan.
TEST(Log, ControlsAreEscaped) {
    struct Case {
        std::string utf8;
        std::string logged;
    } cases[] = {
        {std::string(1, '\0'), "\\x00"},
        {"\x1B[1A\x1B[2K", "\\x1b[1A\\x1b[2K"},
        {"\b\t", "\\x08\\x09"},
        {"\r", "\\x0d"},
        {"\v\f\x1C\x1F", "\\x0b\\x0c\\x1c\\x1f"},
        {"\x7F", "\\x7f"},
        {"\xC2\x85", "\\x85"}, // NEL
        {"\xC2\x9B", "\\x9b"}, // CSI
        {"\x20\x7E", "\x20\x7E"},
        // Escaped by that rule even where the code page holds the character (65001).
        {"\xE2\x80\xAE", "\\u202e"},
    };
    const std::string nl = pi::os::line_end();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::size_t pad : {0, 7, 8, 9, 16}) {
            std::string a(pad, 'a'), b(pad + 3, 'b');
            EXPECT_EQ(pi::log::to_log_encoding(a + cases[i].utf8 + b + "\n" + a),
                      a + cases[i].logged + b + nl + a)
                << "case " << i << ", pad " << pad;
        }
    }
}

// In the UTF-8 code page every character has bytes, C1 controls included: only the log's own rule
// escapes them, from U+0080 to U+009F, and keeps U+00A0.
TEST(Log, C1ControlsAreEscapedInACodePageThatHasThem) {
    const pi::log::CodePage utf8{65001, [](char32_t c) -> std::optional<std::string> {
                                     std::string s;
                                     pi::text::append_utf8(s, c);
                                     return s;
                                 }};
    struct Case {
        const char* utf8;
        const char* logged;
    } cases[] = {
        {"\xC2\x80", "\\x80"},    {"\xC2\x85", "\\x85"},     {"\xC2\x9F", "\\x9f"},
        {"\xC2\xA0", "\xC2\xA0"}, {"\x7E\x7F", "\x7E\\x7f"}, {"\xD0\x96", "\xD0\x96"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::log::to_log_encoding(std::string("a") + cases[i].utf8 + "b", utf8),
                  std::string("a") + cases[i].logged + "b")
            << "case " << i;
}

// A record that cannot be written or flushed is reported, not lost in silence: a full device
// takes the bytes and refuses them at the flush.
TEST(Log, AFailedWriteIsReported) {
    if (!std::ofstream("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    pi::log::open("/dev/full");
    testing::internal::CaptureStderr();
    pi::log::info("lost");
    pi::log::info("lost too");
    std::string err = testing::internal::GetCapturedStderr();
    pi::log::close();
    const std::string report = "Logging error: a log record could not be written\n";
    EXPECT_EQ(err, report + report);
}

// A record of megabytes is written in pieces: long plain runs, short ones and escapes must come
// out whole and in order, head before tail.
TEST(Log, LargeRecordInTwoPartsKeepsItsOrder) {
    pi::test::TempDir dir;
    auto file = dir.path() / "x.log";
    const std::string nl = pi::os::line_end();
    std::string tail, want = "DEBUG: stdout: ";
    for (int i = 0; i < 400; ++i) {
        std::string plain(i % 3 == 0 ? 5000 + i : 10 + i % 50, static_cast<char>('a' + i % 26));
        tail += plain + "\xD0\x96\n" + std::to_string(i);
        want += plain + "\\u0416" + nl + std::to_string(i);
    }
    pi::log::open(file);
    pi::log::write(pi::log::Level::debug, "stdout: ", tail);
    pi::log::info("next");
    pi::log::close();
    std::string text = pi::test::read_file(file);
    auto at = text.find("DEBUG: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, want.size() + nl.size()), want + nl);
    std::regex next(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO: next\r?\n$)");
    EXPECT_TRUE(std::regex_match(text.substr(at + want.size() + nl.size()), next));
}

TEST(Log, AppendsAndKeepsConcurrentRecordsWhole) {
    pi::test::TempDir dir;
    auto file = dir.path() / "x.log";
    { std::ofstream(file, std::ios::binary) << "earlier" << pi::os::line_end(); }
    pi::log::open(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                pi::log::info("thread " + std::to_string(t) + " record " + std::string(100, 'x'));
        });
    for (auto& th : threads)
        th.join();
    pi::log::close();
    std::istringstream in(pi::test::read_file(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 7), "earlier");
    int n = 0;
    std::regex rec(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO: thread \d record x{100}\r?$)");
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, rec)) << line;
        ++n;
    }
    EXPECT_EQ(n, 800);
}

TEST(Log, FailureDetailsNameCauseFirst) {
    std::exception_ptr p;
    try {
        try {
            throw std::runtime_error("inner cause");
        } catch (...) {
            std::throw_with_nested(pi::InstallError("Registry import failed: inner cause"));
        }
    } catch (...) {
        p = std::current_exception();
    }
    std::string d = pi::log::describe_failure(p);
    auto inner = d.find("std::runtime_error: inner cause");
    auto outer = d.find("pi::InstallError: Registry import failed: inner cause");
    ASSERT_NE(inner, std::string::npos) << d;
    ASSERT_NE(outer, std::string::npos) << d;
    EXPECT_LT(inner, outer);
    EXPECT_EQ(pi::log::message_of(p), "Registry import failed: inner cause");
}

} // namespace
