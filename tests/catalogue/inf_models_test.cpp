#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"
#include "support.h"
#include "test_support/temp_dir.h"

namespace {

using pi::catalogue::model_names_in_text;
using pi::catalogue::parse_inf_for_models;
using Names = std::vector<std::string>;
using namespace std::string_literals;

TEST(ModelLines, Table) {
    struct Case {
        std::string text;
        Names names;
        Names with_controls = {};
    };
    const Case cases[] = {
        {"\"Cirrel CX-2100 PCL6\" = CX2100.GPD, USBPRINT\\CirrelCX-2100", {"Cirrel CX-2100 PCL6"}},
        {"\"abc\"=", {"abc"}},
        {" \t \"Cirrel A\" = x", {"Cirrel A"}},
        {"\"Cirrel B\" \t  = x", {"Cirrel B"}},
        {"\"Cirrel B\" \"second\" = x", {}},
        {"\"Cirrel B\", = x", {}},
        {"\"Cirrel B\" x = y", {}},
        {"\"Cirrel B\"", {}},
        {"x\"Cirrel B\" = y", {}},
        {"\"\" = x", {}},
        {"\"   \" = x", {}},
        {"\"  Cirrel C  \" = x", {"Cirrel C"}},
        {"\" ab \" = x", {}}, // two characters once trimmed
        {"\"abc\" = x", {"abc"}},
        {"\"%CX2100_NAME%\" = x", {}},
        {"\"Cirrel 100%\" = x", {}},
        // A tab inside a name stays part of it; a name holding any other control is set apart.
        {"\"Cirrel\tCX\" = x", {"Cirrel\tCX"}},
        {"\"Cirrel\tCX\x1B\" = x\n\"\x1B\tCirrel\" = x", {}, {"\x1B\tCirrel", "Cirrel\tCX\x1B"}},
        {"\"Cirrel pwn\x1B[1A\x1B[2K\b\b2026-01-01 00:00:00,000 INFO: forged\" = x",
         {},
         {"Cirrel pwn\x1B[1A\x1B[2K\b\b2026-01-01 00:00:00,000 INFO: forged"}},
        {"\"Cirrel\x7F DEL\" = x\n\"Cirrel \xC2\x9B"
         "1A\" = x\n\"Cirrel \xC2\x80\" = x\n\"Cirrel \xC2\xA9\" = x",
         {"Cirrel \xC2\xA9"},
         {"Cirrel \xC2\x80",
          "Cirrel \xC2\x9B"
          "1A",
          "Cirrel\x7F DEL"}},
        // Characters that change the direction of text are set apart too; other format
        // characters (a zero-width joiner, a narrow no-break space) are not.
        {"\"Cirrel \xE2\x80\xAE"
         "6LCP\" = x\n\"\xE2\x81\xA6"
         "Cirrel\" = x\n\"Cirrel\xE2\x80\x8F\" = x\n\"Cir\xE2\x80\x8Drel\xE2\x80\xAF"
         "1\" = x",
         {"Cir\xE2\x80\x8Drel\xE2\x80\xAF"
          "1"},
         {"Cirrel \xE2\x80\xAE"
          "6LCP",
          "Cirrel\xE2\x80\x8F",
          "\xE2\x81\xA6"
          "Cirrel"}},
        {"\"%Cirrel\x1B%\" = x\n\"\x1B\" = x", {}}, // dropped by the other rules first
        {"\"@C:\\Users\\u\\args.txt\" = x", {}},    // PrintUIEntry's argument file
        {"\"  @abc\" = x", {}},
        {"\"Cirrel @ 600 dpi\" = x", {"Cirrel @ 600 dpi"}},
        {"\"a=b=c\" = x", {"a=b=c"}},
        {"; \"Cirrel D\" = x", {}},
        {"\"Cirrel D\" = x ; a comment", {"Cirrel D"}},
        {"[Models]\n\"m-b\" = 1\n\"M-b\" = 1\n\"m-a\" = 2\n\"m-b\" = 3\n", {"M-b", "m-a", "m-b"}},
        // Program white space beyond ASCII: ideographic space, no-break space, em space, U+205F.
        {"\xE3\x80\x80\"abc\"\xC2\xA0= x", {"abc"}},
        {"\"\xE2\x80\x83"
         "abc\xE2\x81\x9F\" = x",
         {"abc"}},
        // The unit separator is white space but no line boundary.
        {"\x1F\"abc\"\x1F=", {"abc"}},
        {"\"ab\x1F"
         "c\"=",
         {},
         {"ab\x1F"
          "c"}},
        // The byte-order mark character is not white space.
        {"\xEF\xBB\xBF\"abc\" = x", {}},
        // Three code points in seven bytes are kept; two in four are not.
        {"\"\xD0\x96\xC3\xA9\xE2\x82\xAC\" = x", {"\xD0\x96\xC3\xA9\xE2\x82\xAC"}},
        {"\"\xD0\x96\xC3\xA9\" = x", {}},
        {"\"a\0b\" = x"s, {}, {"a\0b"s}},
        {"\"\0a\0b\0c\0\"\0=\0"s, {}}, // UTF-16 LE read as UTF-8
        {"\"last\" = no line end", {"last"}},
        {"\"Zeta\"=\n\"alpha\"=\n\"Alpha\"=\n\"\xC3\x89lan\"=\n", {"Alpha", "Zeta", "alpha", "\xC3\x89lan"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto found = pi::catalogue::scan_model_lines(cases[i].text);
        EXPECT_EQ(found.names, cases[i].names) << "case " << i;
        EXPECT_EQ(found.with_controls, cases[i].with_controls) << "case " << i;
        EXPECT_EQ(model_names_in_text(cases[i].text), cases[i].names) << "case " << i;
    }
}

// Every model line that the scan drops is reported with why, in file order; lines that are no
// model lines are not. CatalogFile entries count only in [Version].
TEST(ModelLines, DroppedLinesAndCatalogues) {
    using pi::catalogue::DropReason;
    const std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n"
                             "CatalogFile = crl.cat ; the catalogue\r\n"
                             "catalogfile.NTamd64=\"crl x64.cat\"\r\n"
                             "CatalogFiles = no.cat\r\n"
                             "[Models.NTamd64]\r\n"
                             "\"%CX_NAME%\" = a\r\n\"Cirrel CX\" = b\r\n\" ab \" = c\r\n"
                             "\"@args.txt\" = d\r\n\"Cirrel\x1B\" = e\r\n; \"Cirrel Comment\" = f\r\n"
                             "CatalogFile = outside.cat\r\n";
    auto found = pi::catalogue::scan_model_lines(text);
    EXPECT_EQ(found.names, Names{"Cirrel CX"});
    ASSERT_EQ(found.dropped.size(), 4u);
    const std::pair<std::string, DropReason> dropped[] = {{"%CX_NAME%", DropReason::token},
                                                          {"ab", DropReason::too_short},
                                                          {"@args.txt", DropReason::leading_at},
                                                          {"Cirrel\x1B", DropReason::control}};
    for (std::size_t i = 0; i < std::size(dropped); ++i) {
        EXPECT_EQ(found.dropped[i].name, dropped[i].first) << i;
        EXPECT_EQ(found.dropped[i].reason, dropped[i].second) << i;
    }
    ASSERT_EQ(found.catalog_files.size(), 2u);
    EXPECT_EQ(found.catalog_files[0].key, "CatalogFile");
    EXPECT_EQ(found.catalog_files[0].file, "crl.cat");
    EXPECT_EQ(found.catalog_files[1].key, "catalogfile.NTamd64");
    EXPECT_EQ(found.catalog_files[1].file, "crl x64.cat");
}

TEST(ModelLines, LineBoundaries) {
    const std::string boundaries[] = {"\n",   "\x0B", "\x0C",     "\r",           "\r\n",        "\x1C",
                                      "\x1D", "\x1E", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (std::size_t i = 0; i < std::size(boundaries); ++i) {
        const std::string& b = boundaries[i];
        EXPECT_EQ(model_names_in_text("\"one\" = 1" + b + "  \"two\" = 2" + b), (Names{"one", "two"})) << i;
        // A boundary inside the quotes or before the equals sign breaks the line.
        EXPECT_EQ(model_names_in_text("\"th" + b + "ree\" = 3"), Names{}) << i;
        EXPECT_EQ(model_names_in_text("\"four\"" + b + "= 4"), Names{}) << i;
    }
}

// Lines that cannot count are passed over in blocks of bytes: a line that counts is found after
// every kind of boundary wherever it falls in a block, in [Version] too, and bytes that end
// other characters as a boundary can (A9 in U+00E9, 85 in U+00C5, A8 in U+20A8) or a tab start
// no line before a quote.
TEST(ModelLines, LinesFoundWhereverTheyFall) {
    const std::string boundaries[] = {"\n",   "\r\n", "\r",       "\x0B",         "\x0C",        "\x1C",
                                      "\x1D", "\x1E", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    const std::string lookalikes[] = {"\xC3\xA9", "\xC3\x85", "\xE2\x82\xA8", "\t"};
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string plain(pad, 'x');
        for (std::size_t k = 0; k < std::size(boundaries); ++k) {
            const std::string& b = boundaries[k];
            const std::string text = plain + b + "\"Cirrel A\" = 1" + b + plain + b + " \"Cirrel B\"=" + b +
                                     plain + b + "[Version]" + b + plain + b + "CatalogFile = crl.cat" + b +
                                     "NoCatalogFile = no.cat" + b + "[Models]" + b +
                                     "CatalogFile = outside.cat" + b;
            auto found = pi::catalogue::scan_model_lines(text);
            EXPECT_EQ(found.names, (Names{"Cirrel A", "Cirrel B"})) << "boundary " << k << ", pad " << pad;
            EXPECT_EQ(model_names_in_text(text), (Names{"Cirrel A", "Cirrel B"}))
                << "boundary " << k << ", pad " << pad;
            ASSERT_EQ(found.catalog_files.size(), 1u) << "boundary " << k << ", pad " << pad;
            EXPECT_EQ(found.catalog_files[0].file, "crl.cat");
        }
        for (std::size_t k = 0; k < std::size(lookalikes); ++k) {
            const std::string text = "x" + plain + lookalikes[k] + "\"Cirrel A\" = 1\r\nx" + plain +
                                     lookalikes[k] + " \"Cirrel B\" = 2\r\n\"Cirrel C\" = 3";
            EXPECT_EQ(model_names_in_text(text), Names{"Cirrel C"}) << "lookalike " << k << ", pad " << pad;
        }
    }
}

TEST(ParseInf, SameNamesInEveryUnicodeForm) {
    const std::string lines =
        "; Cirrel\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n[Cirrel.NTamd64]\r\n"
        "\"Cirrel CX-2100 PCL6\" = CX2100.GPD\r\n\"Cirrel \xC3\x89lan PS\" = ELAN.GPD\r\n"
        "[Strings]\r\nCRL=\"Cirrel\"\r\n";
    const Names expected{"Cirrel CX-2100 PCL6", "Cirrel \xC3\x89lan PS"};
    std::string be = pi::text::utf8_to_utf16le(lines);
    for (std::size_t k = 0; k + 1 < be.size(); k += 2)
        std::swap(be[k], be[k + 1]);
    std::string cr_only = lines;
    for (std::size_t at; (at = cr_only.find("\r\n")) != std::string::npos;)
        cr_only.erase(at + 1, 1);
    const std::string forms[] = {lines, "\xEF\xBB\xBF" + lines, pi::test::utf16le_bom(lines), "\xFE\xFF" + be,
                                 pi::test::utf16le_bom(cr_only)};
    pi::test::TempDir dir;
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        auto inf = dir.path() / ("form" + std::to_string(i) + ".inf");
        pi::test::write_bytes(inf, forms[i]);
        EXPECT_EQ(parse_inf_for_models(inf), expected) << "form " << i;
    }
}

TEST(ParseInf, Cp1252File) {
    pi::test::TempDir dir;
    auto inf = dir.path() / "cp1252.inf";
    pi::test::write_bytes(
        inf, "\"Cirrel Caf\xE9 PCL6\" = CAFE.GPD\r\n\"Cirrel \x93Q\x94\" = Q.GPD\r\n"); // odd length
    EXPECT_EQ(parse_inf_for_models(inf),
              (Names{"Cirrel Caf\xC3\xA9 PCL6", "Cirrel \xE2\x80\x9CQ\xE2\x80\x9D"}));
}

// The names with controls are left out with one WARNING that names the INF; the record holds the
// first of them escaped, so nothing raw reaches the log.
TEST(ParseInf, NamesWithControlsAreLeftOutWithAWarning) {
    pi::test::TempDir dir;
    auto log_file = dir.path() / "test.log";
    auto inf = dir.path() / "hostile.inf";
    pi::test::write_bytes(inf, "\"Cirrel Good\" = a\r\n\"Cirrel pwn\x1B[2K\b\" = b\r\n\"Cirrel\tTab\" = c\r\n"
                               "\"Cirrel zap\x07\" = d\r\n");
    pi::log::open(log_file);
    EXPECT_EQ(parse_inf_for_models(inf), (Names{"Cirrel\tTab", "Cirrel Good"}));
    pi::log::close();
    auto records = pi::test::log_records(log_file);
    ASSERT_EQ(records.size(), 1u) << pi::test::read_file(log_file);
    EXPECT_EQ(records[0], "WARNING: Skipped 2 model names holding control characters in INF " +
                              pi::log::to_log_encoding(pi::os::utf8(inf)) +
                              ", the first: \"Cirrel pwn\\x1b[2K\\x08\"");
    std::string text = pi::test::read_file(log_file);
    for (char c : text)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') << static_cast<int>(c);
}

TEST(ParseInf, UnreadableFileWarnsAndYieldsNothing) {
    pi::test::TempDir dir;
    auto log_file = dir.path() / "test.log";
    auto empty = dir.path() / "empty.inf";
    auto utf16_no_mark = dir.path() / "nomark.inf";
    pi::test::write_bytes(empty, "");
    pi::test::write_bytes(utf16_no_mark, pi::text::utf8_to_utf16le("\"Cirrel CX-2100\" = x\r\n"));
    auto missing = dir.path() / "missing.inf";
    auto folder = dir.path() / "folder.inf";
    std::filesystem::create_directory(folder);
    // Past the cap by a byte, and at it: a model line, then zeros.
    auto huge = dir.path() / "huge.inf", largest = dir.path() / "largest.inf";
    for (const auto& f : {huge, largest})
        pi::test::write_bytes(f, "\"Cirrel CX-2100\" = x\r\n");
    std::filesystem::resize_file(huge, pi::catalogue::max_inf_size + 1);
    std::filesystem::resize_file(largest, pi::catalogue::max_inf_size);

    pi::log::open(log_file);
    EXPECT_EQ(parse_inf_for_models(empty), Names{});
    EXPECT_EQ(parse_inf_for_models(utf16_no_mark), Names{});
    EXPECT_EQ(parse_inf_for_models(missing), Names{});
    EXPECT_EQ(parse_inf_for_models(folder), Names{});
    EXPECT_EQ(parse_inf_for_models(huge), Names{});
    EXPECT_EQ(parse_inf_for_models(largest), Names{"Cirrel CX-2100"});
    pi::log::close();

    auto records = pi::test::log_records(log_file);
    ASSERT_EQ(records.size(), 3u) << pi::test::read_file(log_file);
    EXPECT_EQ(records[2],
              "WARNING: Failed to parse INF " + pi::log::to_log_encoding(pi::os::utf8(huge)) +
                  ": the file holds 33554433 bytes, more than the 32 MiB an INF file of a driver may");
    EXPECT_EQ(records[0].rfind("WARNING: Failed to parse INF " + pi::os::utf8(missing) + ": ", 0), 0u)
        << records[0];
    EXPECT_EQ(records[1].rfind("WARNING: Failed to parse INF " + pi::os::utf8(folder) + ": ", 0), 0u)
        << records[1];
}

} // namespace
