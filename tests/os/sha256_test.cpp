#include "os/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using pi::os::Sha256;
using pi::os::sha256_hex;

// Byte i of a test message is (7i + 3) mod 256: no run of equal bytes to hide a misplaced block.
std::string message(std::size_t size) {
    std::string m(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        m[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return m;
}

struct Case {
    std::string input;
    const char* digest;
};

// FIPS 180-4's examples, and lengths on each side of the padding's limits (55 bytes still take
// the length in their own block, 56 do not; 64 and 120 end exactly on a block), by Python's hashlib.
const Case cases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {message(1), "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
    {message(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
    {message(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
    {message(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
    {message(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
    {message(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
    {message(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
    {message(120), "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    {message(128), "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
};

TEST(Sha256, KnownDigestsWholeAndInPiecesOfEverySize) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(c.input.size()) + " bytes");
        EXPECT_EQ(sha256_hex(c.input), c.digest);
        // Pieces that start and end inside blocks and across them.
        for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{64}, std::size_t{65}}) {
            Sha256 hash;
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                std::string_view part = std::string_view(c.input).substr(at, piece);
                hash.update(part.data(), part.size());
            }
            EXPECT_EQ(hash.hex_digest(), c.digest) << "in pieces of " << piece;
        }
    }
}

// More than one call of the system's hash, in pieces of a size that is not a block's multiple,
// and a file of more than one read.
TEST(Sha256, AMillionBytesInPiecesAndAsAFile) {
    const std::string a(1000000, 'a'),
        digest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    Sha256 hash;
    for (std::size_t at = 0; at < a.size(); at += 65537)
        hash.update(a.data() + at, std::min<std::size_t>(65537, a.size() - at));
    EXPECT_EQ(hash.hex_digest(), digest);

    pi::test::TempDir dir;
    pi::test::write_file(dir.path() / "two million a", a + a);
    EXPECT_EQ(pi::os::file_sha256(dir.path() / "two million a"),
              "bcf7f9d1b4311c3352e60502255ce09a6744df84e8f2c89f79c4b5d74933a95a");
    EXPECT_THROW(pi::os::file_sha256(dir.path() / "missing"), std::filesystem::filesystem_error);
}

} // namespace
