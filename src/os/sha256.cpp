#include "os/sha256.h"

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

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hex_digest();
}

} // namespace pi::os
