// Finding the first byte of a text that needs attention, eight bytes at a time (sixteen where the
// host has SSE2). Most text is long runs of bytes that need nothing done; a scan skips them a word
// or a vector at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pi::text {

// The eight bytes at `p` as one word, the byte at the lowest address in the lowest bits on every
// host, so that "lowest flagged byte" means "first in memory".
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k, w >>= 8)
            r = (r << 8) | (w & 0xFF);
        w = r;
    }
    return w;
}

// The index of the first byte at or after `from` that `flags` marks, looking at whole words only:
// `flags` is given each word (as load_word reads it) and returns a mask in which the lowest byte
// holding a set bit is the first byte of the word that needs attention (bits above that byte may
// be set wrongly). Returns the position of that byte, or the start of the last partial word when
// no whole word holds one; the caller looks at those last bytes itself.
template <class Flags> std::size_t find_flagged_word(std::string_view s, std::size_t from, Flags flags) {
    const std::size_t n = s.size();
    for (; from + 8 <= n; from += 8)
        if (std::uint64_t f = flags(load_word(s.data() + from)))
            return from + static_cast<std::size_t>(std::countr_zero(f)) / 8;
    return from;
}

// A set of bytes by value: those above 7F, those below a bound, and one more.
struct ByteStops {
    bool non_ascii = false; // 80 to FF
    unsigned below = 0;     // 00 up to, not including, this (at most 0x80)
    int also = -1;          // one more byte, or -1

    constexpr bool operator()(unsigned char b) const {
        return (non_ascii && b >= 0x80) || b < below || b == also;
    }
    // The word form for find_flagged_word. Each test is exact for the lowest byte it flags.
    constexpr std::uint64_t operator()(std::uint64_t w) const {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        std::uint64_t f = non_ascii ? w & highs : 0;
        if (below) f |= (w - ones * below) & ~w & highs;
        if (also >= 0) {
            std::uint64_t y = w ^ (ones * static_cast<unsigned>(also));
            f |= (y - ones) & ~y & highs;
        }
        return f;
    }
#if defined(__SSE2__)
    // The sixteen-byte form: bit k is set when byte k of `v` is a stop.
    unsigned operator()(__m128i v) const {
        int m = non_ascii ? _mm_movemask_epi8(v) : 0;
        if (below) { // v <= below - 1, unsigned: the minimum of the two is v itself
            const __m128i last = _mm_set1_epi8(static_cast<char>(below - 1));
            m |= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, last), v));
        }
        if (also >= 0) m |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(also))));
        return static_cast<unsigned>(m);
    }
#endif
};

// The index of the first byte at or after `from` in `stops`, or s.size().
inline std::size_t find_stop(std::string_view s, std::size_t from, ByteStops stops) {
#if defined(__SSE2__)
    // Every x86-64 host has SSE2: whole vectors first, then the words and bytes of the rest.
    for (; from + 16 <= s.size(); from += 16)
        if (unsigned m = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from))))
            return from + static_cast<std::size_t>(std::countr_zero(m));
#endif
    std::size_t i = find_flagged_word(s, from, [stops](std::uint64_t w) { return stops(w); });
    while (i < s.size() && !stops(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Length of the leading run of bytes below 0x80.
inline std::size_t ascii_prefix(std::string_view bytes) { return find_stop(bytes, 0, {.non_ascii = true}); }

// The bytes that a control (C0, DEL) or a character beyond ASCII starts with in UTF-8.
constexpr ByteStops control_or_non_ascii{.non_ascii = true, .below = 0x20, .also = 0x7F};

} // namespace pi::text
