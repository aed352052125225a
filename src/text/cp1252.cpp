#include "text/cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/byte_scan.h"
#include "text/text.h"

namespace pi::cp1252 {

namespace {
// 0x80..0x9F; 0 marks the undefined bytes.
constexpr char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The UTF-8 form of every byte; length 0 for the undefined ones.
struct Utf8Form {
    char bytes[3];
    unsigned char size;
};

constexpr std::array<Utf8Form, 256> make_forms() {
    std::array<Utf8Form, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        char32_t c = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : b;
        if (b >= 0x80 && c == 0) continue; // size 0
        Utf8Form& f = t[b];
        f.size = static_cast<unsigned char>(text::put_utf8(f.bytes, c) - f.bytes);
    }
    return t;
}
constexpr std::array<Utf8Form, 256> forms = make_forms();
constexpr Utf8Form replacement = {{'\xEF', '\xBF', '\xBD'}, 3};

// Decodes `in` from `from` (the first byte above 7F) on; `in` before it is ASCII. Returns false
// on an undefined byte when `strict`.
bool decode_from(std::string_view in, std::size_t from, bool strict, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    constexpr text::ByteStops non_ascii{.non_ascii = true};
    // The exact size first, so that the text is written once, in place.
    std::size_t size = from;
    for (std::size_t i = from; i < n; ++i) {
        std::size_t next = text::find_stop(in, i, non_ascii);
        size += next - i;
        if ((i = next) == n) break;
        unsigned s = forms[p[i]].size;
        if (s == 0 && strict) return false;
        size += s ? s : replacement.size;
    }
    out.resize(size);
    char* d = out.data();
    std::memcpy(d, p, from);
    d += from;
    for (std::size_t i = from; i < n; ++i) {
        std::size_t next = text::find_stop(in, i, non_ascii);
        std::memcpy(d, p + i, next - i);
        d += next - i;
        if ((i = next) == n) break;
        const Utf8Form& f = forms[p[i]].size ? forms[p[i]] : replacement;
        for (unsigned k = 0; k < f.size; ++k)
            *d++ = f.bytes[k];
    }
    return true;
}

} // namespace

std::optional<char32_t> decode(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    char32_t c = high[byte - 0x80];
    if (c == 0) return std::nullopt;
    return c;
}

std::optional<unsigned char> encode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    if (cp < 0x152 || cp > 0x2122) return std::nullopt;
    for (int i = 0; i < 32; ++i)
        if (high[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::optional<std::string> to_utf8(std::string_view bytes) {
    std::size_t from = text::ascii_prefix(bytes);
    if (from == bytes.size()) return std::string(bytes);
    std::string out;
    if (!decode_from(bytes, from, true, out)) return std::nullopt;
    return out;
}

std::string to_utf8_replacing(std::string bytes) {
    std::size_t from = text::ascii_prefix(bytes);
    if (from == bytes.size()) return bytes;
    std::string out;
    decode_from(bytes, from, false, out);
    return out;
}

} // namespace pi::cp1252
