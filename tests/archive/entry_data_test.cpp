// An entry's data as extraction judges it: damaged, cut or mis-sized deflate streams are refused
// with the entry named and the fault in zlib's words; streams of every kind unpack exactly,
// also where they span many reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_builder.h"
#include "test_support/temp_dir.h"

namespace pi::archive {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;

std::string deflate_raw(const std::string& data, int level, int strategy, int window_bits = 15) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -window_bits, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflate's bits, least significant first; Huffman codes go most significant bit first.
struct BitWriter {
    std::string out;
    unsigned used = 0;
    void bits(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++used) {
            if (used % 8 == 0) out.push_back(0);
            const unsigned bit = i < 32 ? (value >> i) & 1 : 0; // long runs of zeros
            out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | bit << (used % 8));
        }
    }
    void code(unsigned value, unsigned n) {
        for (unsigned i = n; i-- > 0;)
            bits((value >> i) & 1, 1);
    }
};

// Inputs that take every kind of block and match: literals only, runs of one byte, short
// periods, matches near 32 KiB back, incompressible bytes, text.
std::string sample_text(std::mt19937& rng, std::size_t size) {
    const char* words[] = {"printer ", "driver ", "model ", "Cirrel ", "PCL6 ", "\r\n", "[Section] ", "= "};
    std::string text;
    while (text.size() < size) {
        text += words[rng() % std::size(words)];
        if (rng() % 7 == 0) text.push_back(static_cast<char>('0' + rng() % 10));
    }
    return text;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string b(n, '\0');
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

struct EntryData : ::testing::Test {
    test::TempDir dir;
    fs::path zip = dir.path() / "in.zip";
    fs::path target = dir.path() / "t";

    // The message of the ZipError that unpacking `bad` after a good entry gives, or "" when none.
    std::string refusal(const RawEntry& bad) {
        fs::remove_all(target);
        test::write_file(zip, test::build_zip({{"first.txt", "ok"}, bad}));
        try {
            extract_zip(zip, target);
        } catch (const ZipError& e) {
            return e.what();
        }
        return "";
    }
};

// Breaches of the format are refused naming the entry and the breach as zlib names it.
TEST_F(EntryData, NamesWhatIsWrongWithTheStream) {
    auto fixed = [](auto&& body) {
        BitWriter w;
        w.bits(1, 1); // last block
        w.bits(1, 2); // fixed codes
        body(w);
        return w.out;
    };
    // A dynamic block's header: `lengths` are the code-length code's lengths in the order the
    // format sends them (16, 17, 18, 0, 8, ...); `body` writes the code lengths that follow.
    auto dynamic = [](unsigned hlit, std::vector<unsigned> lengths, auto&& body) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(hlit, 5);
        w.bits(0, 5); // one distance code
        lengths.resize(19);
        unsigned n = 19;
        while (n > 4 && lengths[n - 1] == 0)
            --n;
        w.bits(n - 4, 4);
        for (unsigned i = 0; i < n; ++i)
            w.bits(lengths[i], 3);
        body(w);
        w.bits(0, 32);
        return w.out;
    };
    struct Case {
        std::string stream;
        const char* detail;
    } cases[] = {
        // A single one-bit code is complete enough for zlib only outside the code-length code.
        {dynamic(0, {1}, [](BitWriter&) {}), "invalid code lengths set"},
        // No code-length code at all: every length reads as 0.
        {dynamic(0, {}, [](BitWriter& w) { w.bits(0, 258); }), "invalid code -- missing end-of-block"},
        // Code 16 (repeat the previous length) with no previous length.
        {dynamic(0, {1, 0, 0, 1}, [](BitWriter& w) { w.code(1, 1), w.bits(0, 2); }),
         "invalid bit length repeat"},
        // 258 zero lengths through code 18: no end-of-block code.
        {dynamic(0, {0, 0, 1, 1},
                 [](BitWriter& w) {
                     w.code(1, 1), w.bits(127, 7);
                     w.code(1, 1), w.bits(109, 7);
                 }),
         "invalid code -- missing end-of-block"},
        // End-of-block 1 bit, code 257 2 bits: an incomplete literal/length code.
        {dynamic(1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2},
                 [](BitWriter& w) {
                     w.code(0, 1), w.bits(127, 7); // 138 zeros (code 18 is 0)
                     w.code(0, 1), w.bits(107, 7); // 118 zeros
                     w.code(2, 2);                 // length 1 (code 1 is 10)
                     w.code(3, 2);                 // length 2 (code 2 is 11)
                     w.code(2, 2);                 // the distance code: length 1
                 }),
         "invalid literal/lengths set"},
        {"\x07", "invalid block type"},
        {std::string("\x01\x05\x00\x00\x00", 5), "invalid stored block lengths"},
        // Length 3 (code 257: 0000001) at distance 1 (00000) with nothing written yet.
        {fixed([](BitWriter& w) {
             w.code(0x01, 7);
             w.code(0, 5);
         }),
         "invalid distance too far back"},
        // Code 286 (11000110) exists in the fixed code but means nothing.
        {fixed([](BitWriter& w) { w.code(0xc6, 8); }), "invalid literal/length code"},
        // 'a' (0x30 + 0x61), then length 3 at distance code 30 (11110).
        {fixed([](BitWriter& w) {
             w.code(0x30 + 'a', 8);
             w.code(0x01, 7);
             w.code(30, 5);
         }),
         "invalid distance code"},
        {[] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(2, 2);  // dynamic codes
             w.bits(30, 5); // 287 literal/length codes
             w.bits(0, 5 + 4 + 32);
             return w.out;
         }(),
         "too many length or distance symbols"},
    };
    for (const Case& c : cases) {
        RawEntry bad{"bad.bin", std::string(10, 'a')};
        bad.payload = c.stream;
        std::string m = refusal(bad);
        EXPECT_NE(m.find("'bad.bin'"), std::string::npos) << c.detail << ": " << m;
        EXPECT_NE(m.find(std::string("invalid compressed data (") + c.detail + ")"), std::string::npos)
            << c.detail << ": " << m;
    }
}

// Cut anywhere, a stream ends early; one byte more or less than the stated size is named as
// such, at the end of a small entry and of one that spans many reads.
TEST_F(EntryData, CutOrMisSizedStreamsAreRefused) {
    std::mt19937 rng(7);
    std::string text = sample_text(rng, 3000), runs;
    for (unsigned period = 1; period <= 9; ++period)
        for (unsigned i = 0; i < 600; ++i)
            runs.push_back(static_cast<char>('a' + i % period));
    struct Stream {
        const char* what;
        std::string data, packed;
    } streams[] = {
        {"dynamic", text, deflate_raw(text, 9, Z_DEFAULT_STRATEGY)},
        {"fixed", text, deflate_raw(text, 6, Z_FIXED)},
        {"stored blocks", random_bytes(rng, 300), {}},
        {"runs", runs, deflate_raw(runs, 6, Z_RLE)},
    };
    streams[2].packed = deflate_raw(streams[2].data, 0, Z_DEFAULT_STRATEGY);
    for (const Stream& s : streams) {
        for (std::size_t cut = 0; cut < s.packed.size(); cut += 1 + cut / 8) {
            RawEntry bad{"cut.bin", s.data};
            bad.payload = s.packed.substr(0, cut);
            std::string m = refusal(bad);
            ASSERT_NE(m.find("'cut.bin'"), std::string::npos) << s.what << " cut at " << cut << ": " << m;
            ASSERT_NE(m.find("compressed data ends early"), std::string::npos)
                << s.what << " cut at " << cut << ": " << m;
        }
    }

    // Past several of the reader's buffers, and past any size an entry could once be held whole.
    std::string big = sample_text(rng, 3 << 20) + random_bytes(rng, 3 << 20);
    struct Sized {
        const std::string* data;
        long delta; // stated size minus the real one
        const char* message;
    } sized[] = {
        {&text, 1, "shorter than its stated size"},        {&text, -1, "longer than its stated size"},
        {&big, 1, "shorter than its stated size"},         {&big, -1, "longer than its stated size"},
        {&big, -(1 << 20), "longer than its stated size"},
    };
    for (const Sized& c : sized) {
        RawEntry bad{"sized.bin", *c.data};
        bad.size = c.data->size() + static_cast<std::size_t>(c.delta);
        std::string m = refusal(bad);
        EXPECT_NE(m.find("'sized.bin'"), std::string::npos) << c.data->size() << c.delta << ": " << m;
        EXPECT_NE(m.find(c.message), std::string::npos) << c.data->size() << c.delta << ": " << m;
        // Never more than the stated size reaches the disk.
        std::error_code ec;
        auto written = fs::file_size(target / "sized.bin", ec);
        if (!ec) {
            EXPECT_LE(written, *bad.size);
        }
    }
    RawEntry bad_crc{"crc.bin", big};
    bad_crc.crc = test::crc_of(big) ^ 0x80000000u;
    EXPECT_NE(refusal(bad_crc).find("CRC-32 mismatch"), std::string::npos);
}

// Every kind of stream zlib writes unpacks to its data, small or spanning many reads.
TEST_F(EntryData, UnpacksStreamsOfEveryKind) {
    std::mt19937 rng(11);
    std::string text = sample_text(rng, 300000), periods;
    for (unsigned period = 1; period <= 9; ++period)
        for (unsigned i = 0; i < 5000; ++i)
            periods.push_back(static_cast<char>('a' + i % period));
    std::string far = random_bytes(rng, 40000);
    far += far.substr(100, 29900); // distances near 32 KiB
    std::string big = text + random_bytes(rng, 5 << 20) + std::string(1 << 20, '\0') + text;
    const std::string inputs[] = {"", "x", random_bytes(rng, 3), text, periods, far, big};
    const std::size_t big_input = std::size(inputs) - 1;
    struct Setting {
        int level, strategy, window_bits;
    } settings[] = {{0, Z_DEFAULT_STRATEGY, 15}, {1, Z_DEFAULT_STRATEGY, 15},
                    {9, Z_DEFAULT_STRATEGY, 15}, {6, Z_FIXED, 15},
                    {6, Z_HUFFMAN_ONLY, 15},     {6, Z_RLE, 15},
                    {6, Z_FILTERED, 15},         {9, Z_DEFAULT_STRATEGY, 9}};
    std::vector<RawEntry> entries;
    for (std::size_t i = 0; i < std::size(inputs); ++i)
        for (std::size_t k = 0; k < std::size(settings); ++k) {
            const Setting& s = settings[k];
            if (i == big_input && s.strategy != Z_DEFAULT_STRATEGY && s.strategy != Z_RLE) continue;
            RawEntry e{"in" + std::to_string(i) + "_s" + std::to_string(k), inputs[i]};
            e.payload = deflate_raw(inputs[i], s.level, s.strategy, s.window_bits);
            entries.push_back(e);
        }
    test::write_file(zip, test::build_zip(entries));
    extract_zip(zip, target);
    for (const RawEntry& e : entries)
        EXPECT_TRUE(test::read_file(target / e.name) == e.data) << e.name;
}

} // namespace
} // namespace pi::archive
