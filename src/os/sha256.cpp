#include "os/sha256.h"

#include <vector>

#include "os/files.h"

namespace pi::os {

std::string Sha256::hex_digest() {
    unsigned char digest[32];
    finish(digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

std::string file_sha256(const std::filesystem::path& file) {
    PositionedReader in(file);
    Sha256 hash;
    std::vector<unsigned char> buf(std::size_t{1} << 20);
    for (std::uint64_t at = 0;;) {
        std::size_t n = in.read_at(at, buf.data(), buf.size());
        if (n == 0) break;
        hash.update(buf.data(), n);
        at += n;
    }
    return hash.hex_digest();
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hex_digest();
}

} // namespace pi::os
