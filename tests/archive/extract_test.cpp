#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archive/entry_name.h"
#include "archive/extract.h"
#include "archive/zip.h"
#include "archive/zip_builder.h"
#include "os/files.h"
#include "os/os.h"
#include "test_support/rows.h"
#include "test_support/temp_dir.h"
#include "text/text.h"

namespace pi::archive {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;

std::string generic(const fs::path& p) {
    auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t n = 0;
    for (char32_t c : text::to_u32(utf8))
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

// Everything below `root`: files with their content, folders with a trailing slash.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = generic(e.path().lexically_relative(root));
        if (e.is_symlink())
            out[rel] = "->";
        else if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = test::read_file(e.path());
    }
    return out;
}

struct Unpacked : ::testing::Test {
    test::TempDir dir;
    fs::path zip = dir.path() / "in.zip";
    fs::path target = dir.path() / "t";

    // Unpacks `zip` as driver preparation does: from a copy that is still being written, its last
    // third known from the start, the rest arriving a few bytes at a time.
    void extract_while_copying() {
        const std::string bytes = test::read_file(zip);
        const std::size_t tail = bytes.size() / 3, body = bytes.size() - tail;
        GrowingArchive growing(bytes.size(), std::vector<unsigned char>(bytes.begin() + body, bytes.end()));
        const fs::path copy = dir.path() / "copy.zip";
        fs::remove(copy);
        auto out = os::NewFile::create(copy);
        ASSERT_TRUE(out);
        std::thread copier([&] {
            for (std::size_t at = 0; at < body; at += 7) {
                std::size_t n = std::min<std::size_t>(7, body - at);
                out->write(bytes.data() + at, n);
                growing.advance(at + n);
            }
            out->write(bytes.data() + body, tail);
        });
        try {
            extract_zip(
                copy, [&] { return out->reader(); }, growing, target);
        } catch (...) {
            copier.join();
            throw;
        }
        copier.join();
    }
    // The same, by either way.
    void unpack(bool while_copying) {
        if (while_copying)
            extract_while_copying();
        else
            extract_zip(zip, target);
    }
};

// Hostile names end up below the target, cleaned; of two entries with one name the later wins;
// nothing appears beside the target.
TEST_F(Unpacked, KeepsEveryEntryInsideTheTarget) {
    RawEntry no_data{"no_data.txt", ""};
    no_data.payload = ""; // deflated, but not even an end-of-stream block
    struct Case {
        std::vector<RawEntry> entries;
        std::map<std::string, std::string> expected; // below dir: t/...
    } cases[] = {
        {{{"../evil.txt", "1"}}, {{"t/", ""}, {"t/evil.txt", "1"}}},
        {{{"../../../../../../tmp/evil.txt", "1"}}, {{"t/", ""}, {"t/tmp/", ""}, {"t/tmp/evil.txt", "1"}}},
        {{{"/abs.txt", "2"}}, {{"t/", ""}, {"t/abs.txt", "2"}}},
        {{{"C:/drive.txt", "3"}, {"D:\\x\\y.txt", "4"}},
         {{"t/", ""}, {"t/drive.txt", "3"}, {"t/x/", ""}, {"t/x/y.txt", "4"}}},
        {{{"..\\..\\win.txt", "5"}, {"a\\b\\c.txt", "6"}},
         {{"t/", ""}, {"t/win.txt", "5"}, {"t/a/", ""}, {"t/a/b/", ""}, {"t/a/b/c.txt", "6"}}},
        {{{"x.txt", "first"}, {"./x.txt", "second"}, {"../x.txt", "third"}},
         {{"t/", ""}, {"t/x.txt", "third"}}},
        {{{"d/f.txt", "old"}, {"d\\f.txt", "new"}}, {{"t/", ""}, {"t/d/", ""}, {"t/d/f.txt", "new"}}},
        {{{"empty/", ""}, {"nested/deeper/", ""}, {"nested/file", "f"}},
         {{"t/", ""}, {"t/empty/", ""}, {"t/nested/", ""}, {"t/nested/deeper/", ""}, {"t/nested/file", "f"}}},
        {{{"..", "dropped"}, {"/", ""}, {"C:", "dropped"}, {"ok", "kept"}}, {{"t/", ""}, {"t/ok", "kept"}}},
        {{{"a/../../b.txt", "7"}}, {{"t/", ""}, {"t/a/", ""}, {"t/a/b.txt", "7"}}},
        // Not devices: only one digit, 1-9 or a Latin-1 superscript, follows COM or LPT. Not a control
        // character: U+00A0, just past the C1 range.
        {{{"COM10.txt", "8"}, {"LPT\xe2\x81\xb4", "9"}, {"nb\xc2\xa0sp.txt", "10"}},
         {{"t/", ""}, {"t/COM10.txt", "8"}, {"t/LPT\xe2\x81\xb4", "9"}, {"t/nb\xc2\xa0sp.txt", "10"}}},
        {{{"empty.txt", ""}, {"stored.txt", "plain", 0}, no_data},
         {{"t/", ""}, {"t/empty.txt", ""}, {"t/stored.txt", "plain"}, {"t/no_data.txt", ""}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(target);
        test::write_file(zip, test::build_zip(cases[i].entries));
        extract_zip(zip, target);
        auto got = tree(dir.path());
        got.erase("in.zip");
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
}

// Whatever is at an entry's name is replaced, never written through: a file of the target's
// own, a hard link to a file outside (which would share the write) or a link to one. One test
// per row, so that a row this system cannot plant skips alone.
struct AtTheName {
    const char* what;
    std::function<std::error_code(const fs::path& at, const fs::path& outside)> plant;
};

void PrintTo(const AtTheName& row, std::ostream* os) { *os << row.what; }

const AtTheName AT_THE_NAME[] = {
    {"a longer file",
     [](const fs::path& at, const fs::path&) {
         test::write_file(at, "old and longer content");
         return std::error_code();
     }},
    {"a hard link to a file outside",
     [](const fs::path& at, const fs::path& outside) {
         std::error_code ec;
         fs::create_hard_link(outside, at, ec);
         return ec;
     }},
    {"a link to a file outside",
     [](const fs::path& at, const fs::path& outside) {
         std::error_code ec;
         fs::create_symlink(outside, at, ec);
         return ec;
     }},
};

struct ReplacesWhatIsAtTheName : Unpacked, testing::WithParamInterface<AtTheName> {};

TEST_P(ReplacesWhatIsAtTheName, AndKeepsTheOtherFiles) {
    const fs::path outside = dir.path() / "outside.txt";
    test::write_file(zip, test::build_zip({{"d/f.txt", "new"}}));
    fs::create_directories(target / "d");
    test::write_file(target / "keep.txt", "mine");
    test::write_file(outside, "untouched");
    if (auto ec = GetParam().plant(target / "d" / "f.txt", outside))
        GTEST_SKIP() << "not made here: " << ec.message();
    extract_zip(zip, target);
    EXPECT_FALSE(fs::is_symlink(target / "d" / "f.txt"));
    EXPECT_EQ(test::read_file(target / "d" / "f.txt"), "new");
    EXPECT_EQ(test::read_file(target / "keep.txt"), "mine");
    EXPECT_EQ(test::read_file(outside), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Unpacked, ReplacesWhatIsAtTheName, testing::ValuesIn(AT_THE_NAME), test::RowName());

// Links already in the target are replaced, never followed out of it.
TEST_F(Unpacked, ReplacesLinksInTheWayInsteadOfFollowingThem) {
    fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "dir");
    test::write_file(outside / "victim.txt", "untouched");
    fs::create_directories(target);
    std::error_code ec;
    fs::create_symlink(outside / "victim.txt", target / "file_link.txt", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    fs::create_directory_symlink(outside / "dir", target / "dir_link", ec);
    ASSERT_FALSE(ec) << ec.message();

    test::write_file(zip, test::build_zip({{"file_link.txt", "archive"}, {"dir_link/inner.txt", "inner"}}));
    extract_zip(zip, target);

    EXPECT_EQ(test::read_file(outside / "victim.txt"), "untouched");
    EXPECT_TRUE(fs::is_empty(outside / "dir"));
    EXPECT_FALSE(fs::is_symlink(target / "file_link.txt"));
    EXPECT_EQ(test::read_file(target / "file_link.txt"), "archive");
    EXPECT_FALSE(fs::is_symlink(target / "dir_link"));
    EXPECT_EQ(test::read_file(target / "dir_link" / "inner.txt"), "inner");
}

// A file where a folder must go, or a folder where a file must go, fails the run and leaves
// what was in the way as it was.
TEST_F(Unpacked, FileWhereAFolderMustGoFails) {
    struct Case {
        const char* what;
        const char* file;   // in the target before, holding "mine"
        const char* folder; // in the target before
        std::vector<RawEntry> entries;
        const char* message;
    } cases[] = {
        {"the archive's own file and folder",
         nullptr,
         nullptr,
         {{"a", "file"}, {"a/b.txt", "below a file"}},
         "cannot replace a folder by a file"},
        {"a file where a folder goes", "a", nullptr, {{"a/b.txt", "x"}}, "a file is in the way"},
        {"a folder where a file goes", nullptr, "a", {{"a", "x"}}, "cannot replace a folder by a file"},
    };
    for (const auto& c : cases) {
        fs::remove_all(target);
        fs::create_directories(target);
        if (c.file) test::write_file(target / c.file, "mine");
        if (c.folder) fs::create_directory(target / c.folder);
        test::write_file(zip, test::build_zip(c.entries));
        try {
            extract_zip(zip, target);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(e.path1(), target / "a") << c.what;
        }
        if (c.file) {
            EXPECT_EQ(test::read_file(target / c.file), "mine") << c.what;
        }
        if (c.folder) {
            EXPECT_TRUE(fs::is_empty(target / c.folder)) << c.what;
        }
    }
}

// Damaged or unsupported entries: a ZipError naming the entry. Refusals that the directory
// shows fail before anything is written.
TEST_F(Unpacked, RefusesBadEntriesNamingThem) {
    std::string text(20000, 'z');
    RawEntry bad_crc{"bad_crc.txt", text};
    bad_crc.crc = test::crc_of(text) ^ 1;
    RawEntry bad_stored_crc{"bad_stored_crc.txt", text, 0};
    bad_stored_crc.crc = test::crc_of(text) + 1;
    RawEntry encrypted{"secret.txt", "x"};
    encrypted.flags |= 1;
    RawEntry bzip2{"bzip2.txt", "x", 12};
    bzip2.payload = "BZh9";
    RawEntry cut{"cut.txt", text};
    cut.payload = test::raw_deflate(text).substr(0, 10);
    RawEntry garbage{"garbage.txt", text};
    garbage.payload = std::string(40, '\xff');
    RawEntry longer{"longer.txt", text};
    longer.size = 100; // the data inflates to more than the directory says
    RawEntry shorter{"shorter.txt", text};
    shorter.size = text.size() + 1;
    RawEntry stored_sizes{"stored_sizes.txt", "abc", 0};
    stored_sizes.size = 4;
    RawEntry device{"d64bit/NUL.inf", text};
    RawEntry device_folder{"com1/x.txt", text};
    struct Case {
        RawEntry entry;
        const char* message;
        bool refused_before_writing;
    } cases[] = {
        {device, "that of a device", true},
        {device_folder, "that of a device", true},
        // A stream suffix or blanks do not hide a device; the console names are devices too.
        {{"COM1:pwn", text}, "that of a device", true},
        {{"d/NUL:x", text}, "that of a device", true},
        {{"CON :x", text}, "that of a device", true},
        {{"CONIN$", text}, "that of a device", true},
        {{"d/conout$.txt", text}, "that of a device", true},
        {{"LPT\xc2\xb9.txt", text}, "that of a device", true},
        {{"com\xc2\xb2", text}, "that of a device", true},
        {{"d/Lpt\xc2\xb3.inf", text}, "that of a device", true},
        // Not devices by Windows' own test of a name, but named so in its documentation: refused.
        {{"COM0.txt", text}, "that of a device", true},
        {{"lpt0", text}, "that of a device", true},
        {{"d/file.txt:stream", text}, "colon", true},
        {{"ab:c/x.txt", text}, "colon", true},
        {bad_crc, "CRC-32", false},
        {bad_stored_crc, "CRC-32", false},
        {encrypted, "encrypted", true},
        {bzip2, "compression method 12", true},
        {cut, "compressed data ends early", false},
        {garbage, "invalid compressed data", false},
        {longer, "longer than its stated size", false},
        {shorter, "shorter than its stated size", false},
        {stored_sizes, "differing sizes", true},
        // Paths of Windows' namespaces name devices and volumes, whichever separators they use.
        {{"\\\\?\\C:\\pwn.txt", text}, "begins with \\\\?\\", true},
        {{"\\??\\C:\\pwn.txt", text}, "begins with \\??\\", true},
        {{"\\\\.\\pipe\\x", text}, "begins with \\\\.\\", true},
        {{"//?/C:/pwn.txt", text}, "begins with \\\\?\\", true},
        {{"//./pipe/x", text}, "begins with \\\\.\\", true},
        {{"/\?\?/C:/pwn.txt", text}, "begins with \\??\\", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(target);
        test::write_file(zip, test::build_zip({{"first.txt", "ok"}, cases[i].entry}));
        try {
            extract_zip(zip, target);
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const ZipError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("'" + cases[i].entry.name + "'"), std::string::npos)
                << "case " << i << ": " << m;
            EXPECT_NE(m.find(cases[i].message), std::string::npos) << "case " << i << ": " << m;
        }
        if (cases[i].refused_before_writing) {
            EXPECT_FALSE(fs::exists(target / "first.txt")) << "case " << i;
        }
    }
}

// A package beyond the limits of any real driver package is refused before anything is written,
// the limit named; at the limits it unpacks. Paths count UTF-16 units as Windows does.
TEST_F(Unpacked, RefusesPackagesBeyondTheLimits) {
    auto nested = [](std::size_t depth, const std::string& leaf) {
        std::string name;
        for (std::size_t i = 0; i < depth; ++i)
            name += "d/";
        return name + leaf;
    };
    // Of this length in the target: `room` units for what follows "target/".
    const std::size_t base = utf16_length(os::utf8(target)) + 1;
    auto name_of = [&](std::size_t units, const std::string& end = "") {
        return std::string(units - base - utf16_length(end), 'n') + end;
    };
    std::string emoji; // 40 code points, 80 UTF-16 units, 160 bytes
    for (int i = 0; i < 40; ++i)
        emoji += "\xF0\x9F\x96\xA8";
    std::vector<RawEntry> many, wrapped;
    for (int i = 1; i < 50001; ++i) // with first.txt: 50,001
        many.push_back({"f" + std::to_string(i), "", 0});
    // 100,013 entries: the end record's 16-bit count says 34,477, under the limit.
    for (int i = 1; i < 100013; ++i)
        wrapped.push_back({"f" + std::to_string(i), "", 0});
    // Declared sizes are checked before any data is read; zeros are what a bomb is made of.
    auto declared = [](std::string name, std::uint64_t size) {
        RawEntry e{std::move(name), "", 8};
        e.payload = "xx";
        e.size = size;
        return e;
    };
    std::vector<RawEntry> total;
    for (int i = 0; i < 8192; ++i) // with first.txt's 2 bytes: 2 GiB less 8190
        total.push_back(declared("t" + std::to_string(i), (256u << 10) - 1));
    std::vector<RawEntry> past_total = total;
    total.push_back(declared("last", 8190));
    past_total.push_back(declared("last", 8191));
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        const char* message;  // nullptr: accepted
        bool planned = false; // refused only once writing began
    } cases[] = {
        {"50,001 entries", many, "it holds 50001 entries, more than the 50000 a driver package may hold"},
        // One folder named again and again: the count is what is at its limit, not the files made.
        {"50,000 entries", std::vector<RawEntry>(49999, {"d/", "", 0}), nullptr},
        {"100,013 entries counted as 34,477", wrapped, "it holds 100013 entries, more than the 50000"},
        {"256 KiB less one of zeros", {{"z", std::string((256 << 10) - 1, '\0')}}, nullptr},
        {"256 KiB of zeros",
         {{"z", std::string(256 << 10, '\0')}},
         "entry 2 would unpack 271 bytes to 262144, more than 256 times their size"},
        // Past the plan, so the first entry's data is read and found damaged.
        {"2 GiB in all", total, "Cannot unpack 't0'", true},
        {"a byte past 2 GiB in all", past_total,
         "it would unpack to more than the 2048 MiB a driver package may hold (at entry 8194)"},
        {"a file 32 folders deep", {{nested(32, "f.txt"), "x"}}, nullptr},
        {"a file 33 folders deep",
         {{nested(33, "f.txt"), "x"}},
         "entry 2 lies 33 folders deep, more than the 32"},
        {"a folder 33 deep", {{nested(33, ""), ""}}, "entry 2 lies 33 folders deep"},
        {"a file path of 259 units", {{"p/" + name_of(259 - 2), "x"}}, nullptr},
        {"a file path of 260 units",
         {{"p/" + name_of(260 - 2), "x"}},
         "entry 2 would have a path of 260 UTF-16 units in the workspace, more than the 259 that Windows "
         "allows a file"},
        // 220 code points, but 260 UTF-16 units.
        {"a file path of 260 units beyond the BMP", {{name_of(260, "/" + emoji), "x"}}, "260 UTF-16 units"},
        {"a folder path of 247 units", {{name_of(247) + "/", ""}}, nullptr},
        {"a folder path of 248 units",
         {{name_of(248) + "/", ""}},
         "more than the 247 that Windows allows a folder"},
    };
    for (const auto& c : cases) {
        fs::remove_all(target);
        auto entries = c.entries;
        entries.insert(entries.begin(), {"first.txt", "ok"});
        test::write_file(zip, test::build_zip(entries));
        try {
            extract_zip(zip, target);
            EXPECT_EQ(c.message, nullptr) << c.what << " was accepted";
        } catch (const ZipError& e) {
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(fs::exists(target), c.planned) << c.what;
        }
    }
}

// A name that Windows takes as another entry's file (an 8.3 short name, which only Windows
// makes: the fake stored name stands in) never replaces what this extraction wrote; a file that
// was there before is replaced as ever, and so is one whose stored name differs only in case.
TEST_F(Unpacked, NeverWritesOneFileForTwoEntries) {
    LinkChecks aliasing = os_link_checks();
    aliasing.stored_name = [](const fs::path& p) -> std::optional<fs::path> {
        if (p.filename() == "LONGNA~1.INF" && fs::exists(p.parent_path() / "longname_file.inf"))
            return fs::path("longname_file.inf");
        if (p.filename() == "lower.txt") return fs::path("LOWER.TXT");
        return os::stored_name(p);
    };
    test::write_file(zip, test::build_zip({{"x/longname_file.inf", "long"}, {"x/LONGNA~1.INF", "short"}}));
    fs::create_directories(target / "x");
    test::write_file(target / "x" / "LONGNA~1.INF", "the short name of the first entry's file");
    try {
        extract_zip(zip, target, 1, aliasing);
        ADD_FAILURE() << "accepted";
    } catch (const ZipError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("'x/LONGNA~1.INF'"), std::string::npos) << m;
        EXPECT_NE(m.find("the package is damaged"), std::string::npos) << m;
    }
    EXPECT_EQ(test::read_file(target / "x" / "longname_file.inf"), "long");

    fs::remove_all(target);
    fs::create_directories(target / "x");
    test::write_file(target / "x" / "LONGNA~1.INF", "planted");
    test::write_file(target / "x" / "lower.txt", "planted");
    test::write_file(zip, test::build_zip({{"x/LONGNA~1.INF", "short"}, {"x/lower.txt", "lower"}}));
    extract_zip(zip, target, 1, aliasing);
    EXPECT_EQ(test::read_file(target / "x" / "LONGNA~1.INF"), "short");
    EXPECT_EQ(test::read_file(target / "x" / "lower.txt"), "lower");
}

// A name with a line break or another control character is a damaged package: refused while
// the directory is read, with a message that names the entry by number, so that the name
// cannot forge a line of the log or of the message.
TEST_F(Unpacked, RefusesNamesHoldingControlOrDirectionCharacters) {
    const char* BIDI = "an invisible character that changes the direction of text";
    struct Case {
        const char* name;
        std::uint16_t flags;
        const char* code_point;
        const char* holding = "a control character";
    } cases[] = {
        {"d64bit/x.inf\r\n2026-01-01 00:00:00,000 INFO: Ready", 0x800, "U+000D"},
        {"tab\there.txt", 0x800, "U+0009"},
        {"del\x7f.txt", 0x800, "U+007F"},
        {"c1\xc2\x80.txt", 0x800, "U+0080"},
        {"nel\xc2\x85.txt", 0x800, "U+0085"},
        {"c1\xc2\x9b.txt", 0x800, "U+009B"},
        {"c1\xc2\x9f.txt", 0x800, "U+009F"},
        {"ls\xe2\x80\xa8.txt", 0x800, "U+2028"},
        {"ps\xe2\x80\xa9.txt", 0x800, "U+2029"},
        {"cp437\nname.txt", 0, "U+000A"},
        // Shown, these make a name read as another: "rlo", U+202E, "txt.exe" shows as "rloexe.txt".
        {"lrm\xe2\x80\x8e.txt", 0x800, "U+200E", BIDI},
        {"rlm\xe2\x80\x8f.txt", 0x800, "U+200F", BIDI},
        {"lre\xe2\x80\xaa.txt", 0x800, "U+202A", BIDI},
        {"rlo\xe2\x80\xaetxt.exe", 0x800, "U+202E", BIDI},
        {"lri\xe2\x81\xa6.txt", 0x800, "U+2066", BIDI},
        {"pdi\xe2\x81\xa9.txt", 0x800, "U+2069", BIDI},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(target);
        RawEntry bad{cases[i].name, "x"};
        bad.flags = cases[i].flags;
        test::write_file(zip, test::build_zip({{"first.txt", "ok"}, bad}));
        for (int listing = 0; listing < 2; ++listing) {
            try {
                if (listing)
                    read_central_directory(zip);
                else
                    extract_zip(zip, target);
                ADD_FAILURE() << "case " << i << " was accepted";
            } catch (const ZipError& e) {
                std::string m = e.what();
                EXPECT_NE(m.find(std::string("entry 2 has a name holding ") + cases[i].holding),
                          std::string::npos)
                    << m;
                EXPECT_NE(m.find(cases[i].code_point), std::string::npos) << "case " << i << ": " << m;
                EXPECT_EQ(pi::text::first_line_breaker(m), std::nullopt) << "case " << i << ": " << m;
                EXPECT_EQ(pi::text::first_bidi_control(m), std::nullopt) << "case " << i << ": " << m;
            }
        }
        EXPECT_FALSE(fs::exists(target)) << "case " << i;
    }
}

// Several records for one entry's data, or an entry inside another's data, would let a small
// archive unpack to any size: refused before anything is written.
TEST_F(Unpacked, RefusesEntriesThatShareData) {
    auto records = [](const std::string& z) {
        std::size_t cd = z.find("PK\x01\x02"), end = z.rfind("PK\x05\x06");
        return std::pair{cd, end};
    };
    // One entry, its central record repeated.
    std::string one = test::build_zip({{"big.bin", std::string(1 << 20, '\0')}});
    auto [cd, end] = records(one);
    std::string central = one.substr(cd, end - cd), repeated;
    for (int i = 0; i < 16; ++i)
        repeated += central;
    std::string bomb = one.substr(0, cd) + repeated, tail;
    test::put32(tail, 0x06054b50);
    test::put32(tail, 0);
    test::put16(tail, 16);
    test::put16(tail, 16);
    test::put32(tail, static_cast<std::uint32_t>(repeated.size()));
    test::put32(tail, static_cast<std::uint32_t>(cd));
    test::put16(tail, 0);
    bomb += tail;

    // A stored entry whose data is a whole local entry, and a record pointing at that one.
    std::string inner = test::build_zip({{"inner.txt", "payload", 0}});
    inner = inner.substr(0, records(inner).first);
    std::string nested = test::build_zip({{"outer.bin", inner, 0}, {"inner.txt", "payload", 0}});
    std::size_t second = nested.rfind("PK\x01\x02"), offset;
    std::string value;
    offset = 30 + std::string("outer.bin").size();
    test::put32(value, static_cast<std::uint32_t>(offset));
    nested.replace(second + 42, 4, value);

    // The first entry's data one byte longer than written: its last byte is the first of the
    // second entry's local header.
    std::string touching = test::build_zip({{"a.bin", "abc", 0}, {"b.txt", "payload", 0}});
    std::size_t first = touching.find("PK\x01\x02");
    std::string four;
    test::put32(four, 4);
    touching.replace(first + 20, 4, four);
    touching.replace(first + 24, 4, four);

    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        bool shown; // by the directory alone, without the local headers
    } cases[] = {
        {"16 records for one entry", bomb, "entries 1 ('big.bin') and 2 ('big.bin') overlap", true},
        {"one byte shared", touching, "entries 1 ('a.bin') and 2 ('b.txt') overlap", false},
        {"an entry inside another", nested, "entries 1 ('outer.bin') and 2 ('inner.txt') overlap", true},
    };
    for (bool while_copying : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(while_copying ? "while the copy is written" : "from the whole file");
            fs::remove_all(target);
            test::write_file(zip, c.bytes);
            try {
                unpack(while_copying);
                ADD_FAILURE() << c.what << " was accepted";
            } catch (const ZipError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.what << ": " << e.what();
            }
            // While copying, an entry may be written before the local headers show the overlap;
            // the one written has data of its own.
            if (!while_copying || c.shown) {
                EXPECT_FALSE(fs::exists(target)) << c.what;
            }
        }
}

// Links are found by the platform's own test (on Windows the reparse attribute, which
// std::filesystem may not report): whatever it calls a link is removed, never entered.
TEST_F(Unpacked, RemovesWhatTheLinkTestReportsInsteadOfWritingThroughIt) {
    // Real folders and files stand in for a junction and a file link; removing "the link"
    // moves it aside, as deleting a real link leaves its target where it was.
    fs::path aside = dir.path() / "aside";
    fs::create_directories(target / "junction");
    fs::create_directories(aside);
    test::write_file(target / "junction" / "victim.txt", "untouched");
    test::write_file(target / "file_link.txt", "untouched");
    std::mutex m;
    std::vector<std::string> removed;
    LinkChecks fake{[&](const fs::path& p) {
                        auto name = p.filename();
                        return fs::exists(p) && (name == "junction" || name == "file_link.txt");
                    },
                    [&](const fs::path& p) {
                        std::lock_guard lock(m);
                        removed.push_back(generic(p.lexically_relative(target)));
                        fs::rename(p, aside / p.filename());
                    }};
    test::write_file(zip, test::build_zip({{"junction/victim.txt", "archive"},
                                           {"junction/new.txt", "new"},
                                           {"file_link.txt", "archive"}}));
    extract_zip(zip, target, 2, fake);

    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"file_link.txt", "junction"}));
    EXPECT_EQ(tree(aside),
              (std::map<std::string, std::string>{
                  {"junction/", ""}, {"junction/victim.txt", "untouched"}, {"file_link.txt", "untouched"}}));
    EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"junction/", ""},
                                                                {"junction/victim.txt", "archive"},
                                                                {"junction/new.txt", "new"},
                                                                {"file_link.txt", "archive"}}));
}

// Of two entries that Windows takes as one file only the later is written there, by one thread.
TEST_F(Unpacked, EntriesThatAreOneFileOnWindowsAreWrittenOnce) {
    test::write_file(zip, test::build_zip({{"\xc3\x89.txt", "first"},
                                           {"dup.txt", "1"},
                                           {"d/\xc3\xa9.txt", "x"},
                                           {"\xc3\xa9.txt", "second"},
                                           {"dup.txt.", "2"},
                                           {"D/DUP.TXT ", "3"}}));
    extract_zip(zip, target, 6);
    std::map<std::string, std::string> want;
    if (os::is_windows())
        want = {{"\xc3\xa9.txt", "second"},
                {"dup.txt", "2"},
                {"d/", ""},
                {"d/\xc3\xa9.txt", "x"},
                {"d/DUP.TXT", "3"}};
    else
        want = {{"\xc3\x89.txt", "first"},  {"dup.txt", "1"},  {"d/", ""}, {"d/\xc3\xa9.txt", "x"},
                {"\xc3\xa9.txt", "second"}, {"dup.txt.", "2"}, {"D/", ""}, {"D/DUP.TXT ", "3"}};
    EXPECT_EQ(tree(target), want);
}

// The central directory points at data that is not there.
TEST_F(Unpacked, RefusesEntriesWhoseDataIsOutOfPlace) {
    std::string good = test::build_zip({{"a.bin", std::string(5000, 'a')}, {"b.bin", "bbb"}});
    std::size_t second = good.rfind("PK\x01\x02");
    struct Case {
        std::size_t field;
        std::uint32_t value;
        const char* message;
        const char* message_while_copying = nullptr; // when it differs
    } cases[] = {
        {20, 0x00100000, "data out of bounds"},         // compressed size past the directory
        {42, 0x00100000, "local header out of bounds"}, // local header past the directory
        // Inside the first entry: while copying, its range shows that before the header is read.
        {42, 1, "local header not found", "entries 1 ('a.bin') and 2 ('b.bin') overlap"},
    };
    for (bool while_copying : {false, true})
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(while_copying ? "while the copy is written" : "from the whole file");
            std::string bytes = good, value;
            test::put32(value, cases[i].value);
            bytes.replace(second + cases[i].field, 4, value);
            test::write_file(zip, bytes);
            try {
                unpack(while_copying);
                ADD_FAILURE() << "case " << i << " was accepted";
            } catch (const ZipError& e) {
                std::string m = e.what();
                const char* want = while_copying && cases[i].message_while_copying
                                       ? cases[i].message_while_copying
                                       : cases[i].message;
                EXPECT_NE(m.find("'b.bin'"), std::string::npos) << "case " << i << ": " << m;
                EXPECT_NE(m.find(want), std::string::npos) << "case " << i << ": " << m;
            }
        }
}

// Many entries over several threads give exactly the result of unpacking them in order.
TEST_F(Unpacked, ParallelResultIsThatOfArchiveOrder) {
    std::vector<RawEntry> entries;
    std::map<std::string, std::string> expected{{"t/", ""}};
    for (int i = 0; i < 300; ++i) {
        std::string folder = "f" + std::to_string(i % 7);
        std::string name = folder + "/n" + std::to_string(i % 50) + ".txt";
        std::string data =
            std::string(static_cast<std::size_t>(i * 37 % 5000), 'a' + i % 26) + std::to_string(i);
        entries.push_back({i % 3 ? name : "../" + name, data, static_cast<std::uint16_t>(i % 4 ? 8 : 0)});
        expected["t/" + folder + "/"] = "";
        expected["t/" + name] = data;
    }
    test::write_file(zip, test::build_zip(entries));
    for (unsigned threads : {1u, 4u, 16u, 0u}) {
        fs::remove_all(target);
        extract_zip(zip, target, threads);
        auto got = tree(dir.path());
        got.erase("in.zip");
        EXPECT_EQ(got, expected) << threads << " threads";
    }
    fs::remove_all(target);
    extract_while_copying();
    auto got = tree(dir.path());
    got.erase("in.zip");
    EXPECT_EQ(test::read_file(dir.path() / "copy.zip"), test::read_file(zip));
    got.erase("copy.zip");
    EXPECT_EQ(got, expected) << "while the copy is written";
}

// A damaged entry that a later one of the same name replaces still fails the run, as it
// would when unpacking in order.
TEST_F(Unpacked, DamagedEntryFailsEvenWhenReplaced) {
    RawEntry bad{"same.txt", "first"};
    bad.crc = 0;
    test::write_file(zip, test::build_zip({bad, {"same.txt", "second"}}));
    EXPECT_THROW(extract_zip(zip, target, 2), ZipError);
}

} // namespace
} // namespace pi::archive
