#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

#include "archive/zip.h"
#include "archive/zip_builder.h"
#include "os/os.h"
#include "test_support/temp_dir.h"

namespace pi::archive {
namespace {

namespace fs = std::filesystem;

struct Source {
    std::string name; // entry name
    std::string data;
    int year, month, day, hour, minute, second; // local modification time
};

fs::file_time_type local_time(const Source& s) {
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    tm.tm_isdst = -1;
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

std::string mixed_data(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
        unsigned kind = rng() % 3;
        if (kind == 0) {
            for (int i = 0; i < 4096; ++i)
                out.push_back(static_cast<char>(rng()));
        } else if (kind == 1) {
            out.append(rng() % 3000, '\0');
        } else {
            for (int i = 0; i < 200; ++i)
                out += "*Feature: Option" + std::to_string(rng() % 50) + "\r\n";
        }
    }
    out.resize(size);
    return out;
}

// A random chunk over and over: only matches across block borders make it small.
std::string repeated(std::size_t chunk, std::size_t size) {
    std::string c = mixed_data(chunk, 11), out;
    while (out.size() < size)
        out += c;
    out.resize(size);
    return out;
}

bool posix_tool(const std::string& probe) {
    return !os::is_windows() && std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

struct Written : ::testing::Test {
    test::TempDir dir;
    fs::path zip = dir.path() / "out.zip";

    // Writes the sources to disk with their times and archives them in the given order.
    void write_archive(const std::vector<Source>& sources) {
        ZipWriter writer(zip);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            fs::path src = dir.path() / ("src" + std::to_string(i));
            test::write_file(src, sources[i].data);
            fs::last_write_time(src, local_time(sources[i]));
            writer.add_file(src, sources[i].name);
        }
        writer.close();
    }
};

const std::size_t block = 256 * 1024;

std::vector<Source> sample() {
    return {
        {"summary.txt", "Printer name: Office\r\nModel: Cirrel MX-1\r\n", 2024, 2, 29, 13, 37, 42},
        {"environment.txt", "", 2023, 12, 31, 23, 59, 58},
        {"logs/install_20240229_133742.log", std::string(70000, 'L'), 2024, 2, 29, 13, 37, 43},
        {"resources/mx_driver.zip", mixed_data(3 * 1024 * 1024 + 12345, 7), 2026, 4, 9, 8, 5, 0},
        {"resources/exact_block.bin", mixed_data(block, 8), 1999, 1, 1, 0, 0, 2},
        {"resources/block_plus_one.bin", mixed_data(block + 1, 9), 2010, 6, 15, 12, 0, 30},
        {"resources/repeated.bin", repeated(20000, 1024 * 1024), 2020, 2, 2, 2, 2, 2},
        {"registry/Grüße ü.reg", "Windows Registry Editor Version 5.00\r\n", 2025, 7, 4, 18, 30, 10},
    };
}

TEST_F(Written, OurReaderFindsNamesTimesOrderAndContents) {
    auto sources = sample();
    write_archive(sources);
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), sources.size());
    std::string bytes = test::read_file(zip);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        const ZipEntry& e = entries[i];
        EXPECT_EQ(e.name, s.name) << i;
        EXPECT_EQ(e.method, 8) << i;
        EXPECT_TRUE(e.flags & 0x800) << i;
        EXPECT_EQ(e.size, s.data.size()) << i;
        EXPECT_EQ(e.crc32, test::crc_of(s.data)) << i;
        EXPECT_EQ(e.dos_date, (s.year - 1980) << 9 | s.month << 5 | s.day) << i;
        EXPECT_EQ(e.dos_time, s.hour << 11 | s.minute << 5 | s.second / 2) << i;
        // The local header carries the same CRC-32 and sizes (no data descriptor).
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + e.local_header_offset);
        auto get32 = [&](int at) {
            return std::uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24);
        };
        auto get16 = [&](int at) { return std::uint32_t(h[at] | h[at + 1] << 8); };
        EXPECT_EQ(get32(0), 0x04034b50u) << i;
        EXPECT_EQ(get16(6), 0x800u) << i;
        EXPECT_EQ(get16(8), 8u) << i;
        EXPECT_EQ(get16(10), e.dos_time) << i;
        EXPECT_EQ(get16(12), e.dos_date) << i;
        EXPECT_EQ(get32(14), e.crc32) << i;
        EXPECT_EQ(get32(18), e.compressed_size) << i;
        EXPECT_EQ(get32(22), e.size) << i;
        EXPECT_EQ(std::string(bytes.data() + e.local_header_offset + 30, get16(26)), s.name) << i;
    }
    // Text compresses; each block of the repeated data refers back into the block before it.
    EXPECT_LT(entries[2].compressed_size, 1000u);
    ASSERT_EQ(entries[6].name, "resources/repeated.bin");
    EXPECT_LT(entries[6].compressed_size, 30000u);

    extract_zip(zip, dir.path() / "x");
    for (const Source& s : sources)
        EXPECT_EQ(test::read_file(dir.path() / "x" / os::u8path(s.name)), s.data) << s.name;
}

TEST_F(Written, ReadersWrittenElsewhereAcceptIt) {
    bool unzip = posix_tool("unzip -v"), python = posix_tool("python3 -c pass");
    if (!unzip && !python) GTEST_SKIP() << "neither unzip nor python3 here";
    auto sources = sample();
    write_archive(sources);
    std::string q = "'" + os::utf8(zip) + "'";
    if (unzip) {
        EXPECT_EQ(std::system(("unzip -tq " + q + " >/dev/null").c_str()), 0);
    }
    if (python) {
        EXPECT_EQ(std::system(("python3 -m zipfile -t " + q + " >/dev/null").c_str()), 0);
        fs::path script = dir.path() / "list.py", listing = dir.path() / "list.txt";
        test::write_file(script,
                         "import sys, zipfile, zlib\n"
                         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                         "    for i in z.infolist():\n"
                         "        d = z.read(i)\n"
                         "        print('%s|%04d-%02d-%02d %02d:%02d:%02d|%d|%08x|%d' % ((i.filename,) +\n"
                         "              i.date_time + (len(d), zlib.crc32(d), i.compress_type)))\n");
        ASSERT_EQ(std::system(("PYTHONIOENCODING=utf-8 python3 '" + os::utf8(script) + "' " + q + " > '" +
                               os::utf8(listing) + "'")
                                  .c_str()),
                  0);
        std::string expected;
        for (const Source& s : sources) {
            char line[256];
            std::snprintf(line, sizeof line, "|%04d-%02d-%02d %02d:%02d:%02d|%zu|%08x|8\n", s.year, s.month,
                          s.day, s.hour, s.minute, s.second / 2 * 2, s.data.size(), test::crc_of(s.data));
            expected += s.name + line;
        }
        EXPECT_EQ(test::read_file(listing), expected);
    }
}

// 65,535 entries do not fit the 16-bit count: the ZIP64 end record takes over.
TEST_F(Written, ManyEntriesUseTheZip64EndRecord) {
    fs::path src = dir.path() / "tiny.txt";
    test::write_file(src, "tiny");
    const std::size_t count = 0xffff;
    {
        ZipWriter writer(zip);
        for (std::size_t i = 0; i < count; ++i)
            writer.add_file(src, "f/" + std::to_string(i) + ".txt");
        writer.close();
    }
    std::string bytes = test::read_file(zip);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().name, "f/65534.txt");
    EXPECT_EQ(entries.back().size, 4u);
    std::string q = "'" + os::utf8(zip) + "'";
    if (posix_tool("unzip -v")) {
        EXPECT_EQ(std::system(("unzip -tq " + q + " >/dev/null").c_str()), 0);
    }
    if (posix_tool("python3 -c pass")) {
        EXPECT_EQ(std::system(("python3 -m zipfile -t " + q + " >/dev/null").c_str()), 0);
    }
}

TEST_F(Written, MissingSourceLeavesTheWriterUsable) {
    fs::path src = dir.path() / "present.txt";
    test::write_file(src, "present");
    {
        ZipWriter writer(zip);
        EXPECT_THROW(writer.add_file(dir.path() / "missing.txt", "missing.txt"), fs::filesystem_error);
        EXPECT_THROW(writer.add_file(src, ""), ZipError);
        writer.add_file(src, "present.txt");
        writer.close();
    }
    auto entries = read_central_directory(zip);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "present.txt");
    extract_zip(zip, dir.path() / "x");
    EXPECT_EQ(test::read_file(dir.path() / "x" / "present.txt"), "present");
}

TEST_F(Written, UnwritableDestinationFails) {
    EXPECT_THROW(ZipWriter(dir.path() / "no such folder" / "out.zip"), fs::filesystem_error);
}

// What is at the destination changes only when the archive is complete, and then in one step;
// nothing else is left in the folder.
TEST_F(Written, ReplacesTheDestinationOnlyWhenComplete) {
    fs::path src = dir.path() / "src" / "a.txt", out = dir.path() / "out";
    fs::create_directories(src.parent_path());
    test::write_file(src, "a");
    const std::string precious(100000, 'o');
    auto folder = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(os::utf8(e.path().filename()));
        return names;
    };
    struct Case {
        const char* what;
        std::function<void(ZipWriter&)> use;
        bool replaced;
    } cases[] = {
        {"closed",
         [&](ZipWriter& w) {
             w.add_file(src, "a.txt");
             w.close();
         },
         true},
        {"dropped before close", [&](ZipWriter& w) { w.add_file(src, "a.txt"); }, false},
        {"a source that cannot be read",
         [&](ZipWriter& w) {
             w.add_file(src, "a.txt");
             try {
                 w.add_file(src.parent_path(), "folder"); // a folder is no file
             } catch (const std::exception&) {
             }
         },
         false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        test::write_file(out / "bundle.zip", precious);
        {
            ZipWriter writer(out / "bundle.zip");
            EXPECT_EQ(test::read_file(out / "bundle.zip"), precious) << cases[i].what;
            cases[i].use(writer);
        }
        EXPECT_EQ(folder(), std::vector<std::string>{"bundle.zip"}) << cases[i].what;
        if (cases[i].replaced) {
            EXPECT_EQ(read_central_directory(out / "bundle.zip").size(), 1u) << cases[i].what;
        } else {
            EXPECT_EQ(test::read_file(out / "bundle.zip"), precious) << cases[i].what;
        }
    }
}

// Two exports to one destination at once each grow under a name of their own; the later close
// wins, and nothing else is left beside it.
TEST_F(Written, TwoWritersToOneDestinationAtOnce) {
    fs::path out = dir.path() / "out", a = dir.path() / "a.txt", b = dir.path() / "b.txt";
    fs::create_directories(out);
    test::write_file(a, "a");
    test::write_file(b, "b");
    {
        ZipWriter first(out / "bundle.zip");
        ZipWriter second(out / "bundle.zip");
        first.add_file(a, "a.txt");
        second.add_file(b, "b.txt");
        first.close();
        second.close();
    }
    auto entries = read_central_directory(out / "bundle.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "b.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// A link at the destination is replaced by the archive, not written through.
TEST_F(Written, ReplacesALinkAtTheDestination) {
    fs::path victim = dir.path() / "victim.txt", src = dir.path() / "a.txt";
    test::write_file(victim, "untouched");
    test::write_file(src, "a");
    std::error_code ec;
    fs::create_symlink(victim, zip, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    ZipWriter writer(zip);
    writer.add_file(src, "a.txt");
    writer.close();
    EXPECT_EQ(test::read_file(victim), "untouched");
    EXPECT_FALSE(fs::is_symlink(zip));
    EXPECT_EQ(read_central_directory(zip).size(), 1u);
}

} // namespace
} // namespace pi::archive
