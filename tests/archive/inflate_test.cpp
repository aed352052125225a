#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "archive/inflate.h"

namespace pi::archive {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes deflate_raw(const Bytes& data, int level, int strategy, int window_bits = 15) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -window_bits, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict: the stream ends within `in` with exactly `size` bytes.
bool zlib_accepts(const Bytes& in, std::size_t size, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.assign(size + 1, 0);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    bool ok = rc == Z_STREAM_END && z.total_out == size;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok;
}

// What zlib says of a stream it refuses.
std::string zlib_message(const Bytes& in) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "init failed";
    Bytes out(1024);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    std::string msg = rc == Z_DATA_ERROR && z.msg ? z.msg : "accepted or not a data error";
    inflateEnd(&z);
    return msg;
}

struct Decoded {
    InflateResult result;
    Bytes bytes;
};

Decoded run(const Bytes& in, std::size_t size) {
    WholeInflater inflater;
    Bytes out(size + inflate_out_slack, 0xcc);
    Decoded d{inflater.run(in.data(), in.size(), out.data(), size), {}};
    d.bytes.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
    return d;
}

// Inputs that take every path of the decoder: literals only, short and long matches, runs of
// one byte (distance 1), short periods (distances 2-7), far matches, incompressible data.
std::vector<Bytes> samples() {
    std::mt19937 rng(7);
    auto random_bytes = [&](std::size_t n) {
        Bytes b(n);
        for (auto& c : b)
            c = static_cast<unsigned char>(rng());
        return b;
    };
    Bytes text;
    const char* words[] = {"printer ", "driver ", "model ", "Cirrel ", "PCL6 ", "\r\n", "[Section] ", "= "};
    while (text.size() < 300000) {
        const char* w = words[rng() % std::size(words)];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
        if (rng() % 7 == 0) text.push_back(static_cast<unsigned char>('0' + rng() % 10));
    }
    Bytes periods;
    for (unsigned period = 1; period <= 9; ++period)
        for (unsigned i = 0; i < 5000; ++i)
            periods.push_back(static_cast<unsigned char>('a' + i % period));
    Bytes far = random_bytes(40000);
    far.insert(far.end(), far.begin() + 100, far.begin() + 30000); // distances near 32 KiB
    Bytes mixed = random_bytes(70000);
    mixed.insert(mixed.end(), text.begin(), text.begin() + 70000);
    return {{}, {'x'}, random_bytes(3), text, periods, far, random_bytes(200000), mixed, Bytes(100000, 0)};
}

// Every stream zlib can write decodes to its input, with each strategy and window size; one
// byte more or less than the stated size is reported as such.
TEST(WholeInflater, DecodesWhatZlibWrites) {
    struct Setting {
        int level, strategy, window_bits;
    } settings[] = {{0, Z_DEFAULT_STRATEGY, 15},
                    {1, Z_DEFAULT_STRATEGY, 15},
                    {6, Z_DEFAULT_STRATEGY, 15},
                    {9, Z_DEFAULT_STRATEGY, 15},
                    {6, Z_FIXED, 15},
                    {6, Z_HUFFMAN_ONLY, 15},
                    {6, Z_RLE, 15},
                    {6, Z_FILTERED, 15},
                    {9, Z_DEFAULT_STRATEGY, 9}};
    auto inputs = samples();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "input " << i << ", level " << s.level << ", strategy "
                                            << s.strategy << ", window " << s.window_bits);
            const Bytes& data = inputs[i];
            Bytes packed = deflate_raw(data, s.level, s.strategy, s.window_bits);
            Decoded d = run(packed, data.size());
            ASSERT_EQ(d.result.status, InflateStatus::ok) << d.result.detail;
            ASSERT_TRUE(d.bytes == data);
            EXPECT_EQ(run(packed, data.size() + 1).result.status, InflateStatus::too_short);
            if (!data.empty()) {
                EXPECT_EQ(run(packed, data.size() - 1).result.status, InflateStatus::too_long);
            }
        }
    }
}

// Cut anywhere, a stream needs more input; damaged anywhere, it is accepted exactly when zlib
// accepts it, with the same bytes.
TEST(WholeInflater, DamagedStreamsAsZlibJudgesThem) {
    auto inputs = samples();
    Bytes text(inputs[3].begin(), inputs[3].begin() + 3000);
    Bytes runs(inputs[4].begin(), inputs[4].begin() + 6000);
    struct Stream {
        Bytes data, packed;
    } streams[] = {{text, deflate_raw(text, 9, Z_DEFAULT_STRATEGY)},
                   {text, deflate_raw(text, 6, Z_FIXED)},
                   {inputs[2], deflate_raw(inputs[2], 0, Z_DEFAULT_STRATEGY)},
                   {runs, deflate_raw(runs, 6, Z_RLE)}};
    for (std::size_t k = 0; k < std::size(streams); ++k) {
        const Stream& s = streams[k];
        for (std::size_t cut = 0; cut < s.packed.size(); ++cut) {
            Bytes head(s.packed.begin(), s.packed.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_EQ(run(head, s.data.size()).result.status, InflateStatus::input_ends)
                << "stream " << k << " cut at " << cut;
        }
        std::mt19937 rng(static_cast<unsigned>(k));
        for (std::size_t pos = 0; pos < s.packed.size(); ++pos) {
            Bytes bad = s.packed;
            bad[pos] ^= static_cast<unsigned char>(1u << (rng() % 8));
            Bytes expected;
            bool zlib_ok = zlib_accepts(bad, s.data.size(), expected);
            Decoded d = run(bad, s.data.size());
            ASSERT_EQ(d.result.status == InflateStatus::ok, zlib_ok)
                << "stream " << k << " flipped at " << pos << ": " << d.result.detail;
            if (zlib_ok) {
                ASSERT_TRUE(d.bytes == expected) << "stream " << k << " flipped at " << pos;
            }
        }
    }
}

// Deflate's bits, least significant first; Huffman codes go most significant bit first.
struct BitWriter {
    Bytes out;
    unsigned used = 0;
    void bits(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; ++i, ++used) {
            if (used % 8 == 0) out.push_back(0);
            const unsigned bit = i < 32 ? (value >> i) & 1 : 0; // long runs of zeros
            out.back() |= static_cast<unsigned char>(bit << (used % 8));
        }
    }
    void code(unsigned value, unsigned n) {
        for (unsigned i = n; i-- > 0;)
            bits((value >> i) & 1, 1);
    }
};

// Breaches of the format are refused, and named as zlib names them.
TEST(WholeInflater, NamesWhatIsWrong) {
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
        Bytes stream;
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
        {{0x07}, "invalid block type"},
        {{0x01, 0x05, 0x00, 0x00, 0x00}, "invalid stored block lengths"},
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
        InflateResult r = run(c.stream, 10).result;
        EXPECT_EQ(r.status, InflateStatus::invalid) << c.detail;
        EXPECT_STREQ(r.detail, c.detail);
        EXPECT_EQ(zlib_message(c.stream), c.detail);
    }
}

} // namespace
} // namespace pi::archive
