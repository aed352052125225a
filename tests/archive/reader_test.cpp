#include <gtest/gtest.h>

#include "archive/zip.h"
#include "archive/zip_builder.h"
#include "os/os.h"
#include "test_support/temp_dir.h"

namespace pi::archive {
namespace {

using test::RawEntry;

TEST(CentralDirectory, ListsEntriesAsStored) {
    test::TempDir dir;
    auto zip = dir.path() / "a.zip";
    std::string big(100000, 'x');
    RawEntry cp437{"\x81\x9a\xe1.txt", "cp437"};
    cp437.flags = 0;
    test::write_file(zip, test::build_zip({
                              {"d64bit/", ""},
                              {"d64bit/OEMSETUP.inf", big},
                              {"stored.bin", "abc", 0},
                              {"Gr\xc3\xbc\xc3\x9f"
                               "e.txt",
                               "utf8"},
                              cp437,
                          }));
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "d64bit/");
    EXPECT_TRUE(entries[0].is_directory);
    EXPECT_EQ(entries[1].name, "d64bit/OEMSETUP.inf");
    EXPECT_FALSE(entries[1].is_directory);
    EXPECT_EQ(entries[1].size, big.size());
    EXPECT_LT(entries[1].compressed_size, 1000u);
    EXPECT_EQ(entries[1].crc32, test::crc_of(big));
    EXPECT_EQ(entries[1].method, 8);
    EXPECT_EQ(entries[1].dos_time, 0x6000);
    EXPECT_EQ(entries[1].dos_date, 0x5889);
    EXPECT_EQ(entries[2].method, 0);
    EXPECT_EQ(entries[2].compressed_size, 3u);
    EXPECT_GT(entries[2].local_header_offset, entries[1].local_header_offset);
    EXPECT_EQ(entries[3].name, "Grüße.txt");
    EXPECT_EQ(entries[4].name, "üÜß.txt"); // code page 437 without the UTF-8 flag
}

TEST(CentralDirectory, ReadsZip64FieldsAndEndRecord) {
    test::TempDir dir;
    auto zip = dir.path() / "z64.zip";
    RawEntry a{"a.txt", "first entry"};
    a.zip64 = true;
    RawEntry b{"b/c.txt", std::string(5000, 'q')};
    b.zip64 = true;
    test::write_file(zip, test::build_zip({a, b, {"plain.txt", "no zip64 here"}}, true));
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].size, 11u);
    EXPECT_EQ(entries[0].local_header_offset, 0u);
    EXPECT_EQ(entries[1].size, 5000u);
    EXPECT_GT(entries[1].local_header_offset, 0u);
    EXPECT_LT(entries[1].compressed_size, 100u);

    auto out = dir.path() / "out";
    extract_zip(zip, out);
    EXPECT_EQ(test::read_file(out / "a.txt"), "first entry");
    EXPECT_EQ(test::read_file(out / "b" / "c.txt"), std::string(5000, 'q'));
    EXPECT_EQ(test::read_file(out / "plain.txt"), "no zip64 here");
}

TEST(CentralDirectory, EmptyArchiveHasNoEntries) {
    test::TempDir dir;
    auto zip = dir.path() / "none.zip";
    test::write_file(zip, test::build_zip({}));
    EXPECT_TRUE(read_central_directory(zip).empty());
    extract_zip(zip, dir.path() / "out");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "out"));
}

// Damaged archives: a ZipError that names the archive, never a crash or a partial listing.
TEST(CentralDirectory, RefusesDamagedArchives) {
    std::string good = test::build_zip({{"a.txt", "hello"}, {"b.txt", std::string(3000, 'b')}});
    std::size_t end = good.size() - 22, cd = end - 2 * 46 - 10;
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // Inside the directory's stated size, after its last entry.
    std::string trailing_byte = good;
    trailing_byte.insert(end, "X");
    trailing_byte[end + 1 + 12] = static_cast<char>(2 * 46 + 10 + 1);
    RawEntry bad_zip64{"z.txt", "zip64 without its fields"};
    bad_zip64.zip64 = true;
    std::string no_zip64_extra = test::build_zip({bad_zip64});
    // Remove the central ZIP64 extra field (28 bytes) and its length.
    {
        std::size_t c = no_zip64_extra.find("PK\x01\x02");
        no_zip64_extra.erase(c + 46 + 5, 28);
        no_zip64_extra[c + 30] = 0;
        std::size_t e = no_zip64_extra.size() - 22;
        no_zip64_extra[e + 12] = 46 + 5;
    }
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty file", "", "empty"},
        {"not a zip", "just some text, certainly not an archive", "Not a ZIP archive"},
        {"truncated to half", good.substr(0, good.size() / 2), "Not a ZIP archive"},
        {"last byte cut", good.substr(0, good.size() - 1), "Not a ZIP archive"},
        {"central directory beyond end", patched(end + 16, std::string("\x00\x00\x00\x10", 4)),
         "out of bounds"},
        // 32-bit fields at their maximum ask for ZIP64 records; without them the values are
        // checked as they stand (a 4 GiB directory size was once allocated unchecked).
        {"directory size at its maximum, no ZIP64", patched(end + 12, "\xff\xff\xff\xff"), "out of bounds"},
        {"directory offset at its maximum, no ZIP64", patched(end + 16, "\xff\xff\xff\xff"), "out of bounds"},
        {"entry count at its maximum, no ZIP64", patched(end + 8, "\xff\xff\xff\xff"), "too small"},
        {"entry count too large", patched(end + 8, std::string("\x09\x00\x09\x00", 4)), "too small"},
        {"entry count one short", patched(end + 8, std::string("\x01\x00\x01\x00", 4)),
         "the central directory holds 2 entries, but its end record counts 1"},
        {"a byte after the last entry", trailing_byte, "central directory entry 3 is damaged"},
        {"central header damaged", patched(cd, "XXXX"), "damaged"},
        {"name length past the directory", patched(cd + 28, std::string("\xff\x00", 2)), "out of bounds"},
        {"ZIP64 fields missing", no_zip64_extra, "ZIP64 extra field missing"},
        {"split archive", patched(end + 4, std::string("\x01\x00", 2)), "volumes"},
        {"invalid UTF-8 name", test::build_zip({{"bad\xff.txt", "x"}}), "UTF-8"},
    };
    test::TempDir dir;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto zip = dir.path() / ("case" + std::to_string(i) + ".zip");
        test::write_file(zip, cases[i].bytes);
        try {
            read_central_directory(zip);
            ADD_FAILURE() << "case " << i << " (" << cases[i].what << ") was accepted";
        } catch (const ZipError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(cases[i].message), std::string::npos) << "case " << i << ": " << m;
            EXPECT_NE(m.find(os::utf8(zip)), std::string::npos) << "case " << i << ": " << m;
        }
        EXPECT_THROW(extract_zip(zip, dir.path() / "out"), ZipError) << "case " << i;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out")) << "case " << i;
    }
}

// More than 65,535 entries without a ZIP64 record: the end record's count has wrapped, and the
// directory's size, not the count, says where it ends.
TEST(CentralDirectory, ReadsTheWholeDirectoryWhenTheCountHasWrapped) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 65537; ++i)
        entries.push_back({"f" + std::to_string(i), "", 0});
    std::string bytes = test::build_zip(entries);
    ASSERT_EQ(bytes.substr(bytes.size() - 22 + 8, 4), std::string("\x01\x00\x01\x00", 4));
    test::TempDir dir;
    auto zip = dir.path() / "wrapped.zip";
    test::write_file(zip, bytes);
    auto read = read_central_directory(zip);
    ASSERT_EQ(read.size(), 65537u);
    EXPECT_EQ(read.back().name, "f65536");
}

// Names with a NUL inside once reached the file system as two names for one file, both written.
TEST(CentralDirectory, NameEndsAtItsFirstNul) {
    test::TempDir dir;
    auto zip = dir.path() / "names.zip"; // not "nul.zip": that is a device on Windows
    test::write_file(zip, test::build_zip({{"link", "the first entry"},
                                           {std::string("link\0hidden", 11), "second"},
                                           {std::string("d\0x/y.txt", 9), "below"}}));
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "link");
    EXPECT_EQ(entries[1].name, "link");
    EXPECT_EQ(entries[2].name, "d");
    auto out = dir.path() / "out";
    extract_zip(zip, out, 4);
    EXPECT_EQ(test::read_file(out / "link"), "second"); // the later entry of one name wins
    EXPECT_EQ(test::read_file(out / "d"), "below");
}

TEST(CentralDirectory, MissingArchiveIsAFileSystemFailure) {
    test::TempDir dir;
    EXPECT_THROW(read_central_directory(dir.path() / "missing.zip"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace pi::archive
