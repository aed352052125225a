#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "archive/crc32.h"

namespace pi::archive {
namespace {

// zlib's bytewise CRC is the reference: every length around the 16- and 64-byte steps of the fast
// path, at every alignment within a block, from a zero and a running start.
TEST(Crc32, AgreesWithZlibAcrossLengthsAlignmentsAndStarts) {
    std::mt19937 rng(7);
    std::vector<unsigned char> data(4096 + 64);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (std::size_t n : {255, 256, 257, 1000, 4095, 4096})
        lengths.push_back(n);
    for (std::uint32_t start : {0u, 0xffffffffu, 0x1234abcdu})
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t n : lengths) {
                const unsigned char* p = data.data() + offset;
                auto want = static_cast<std::uint32_t>(crc32_z(start, p, n));
                ASSERT_EQ(update_crc32(start, p, n), want) << "length " << n << " offset " << offset;
            }
}

TEST(Crc32, PiecesChainToTheWhole) {
    std::vector<unsigned char> data(300000);
    std::mt19937 rng(11);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng() % 7); // long runs of repeats, as in text
    const auto whole = static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
    std::uint32_t crc = 0;
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
        std::size_t n = std::min(step, data.size() - at);
        crc = update_crc32(crc, data.data() + at, n);
    }
    EXPECT_EQ(crc, whole);
    EXPECT_EQ(update_crc32(0, data.data(), data.size()), whole);
}

} // namespace
} // namespace pi::archive
