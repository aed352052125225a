#include "archive/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(_M_X64)
#define PI_CRC_FOLDING 1
#include <emmintrin.h>
#include <wmmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define PI_CLMUL_TARGET
#else
#include <cpuid.h>
#define PI_CLMUL_TARGET __attribute__((target("pclmul")))
#endif
#endif

namespace pi::archive {

#ifdef PI_CRC_FOLDING
namespace {

// Folding: a 16-byte block X (bit-reflected, its first 8 bytes the high half H, the rest L) that
// stands d bits ahead of where it is added is replaced by H * (x^(d+64) mod P) + L * (x^d mod P),
// which has the same remainder. Each constant is x^(n-1) mod P reflected into the upper half of
// a 64-bit lane; the one power of x less makes up for the reflected product landing a bit low.
// The 16 bytes that remain, and the tail, go through zlib.
bool has_clmul() {
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuid(regs, 1);
    return (regs[2] & (1 << 1)) != 0;
#else
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
#endif
}

const bool clmul = has_clmul();

inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i constants(std::uint64_t high_half, std::uint64_t low_half) {
    return _mm_set_epi64x(static_cast<long long>(low_half), static_cast<long long>(high_half));
}

PI_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i h = _mm_clmulepi64_si128(x, k, 0x00), l = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(h, l), next);
}

PI_CLMUL_TARGET std::uint32_t folded_crc32(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    const __m128i by_512 = constants(0x653d982200000000, 0xcad38e8f00000000); // x^575, x^511
    const __m128i by_128 = constants(0x65673b4600000000, 0x9ba54c6f00000000); // x^191, x^127
    // zlib's pre-conditioning: the inverted crc enters the first four bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    std::size_t i = 64;
    for (; n - i >= 64; i += 64) {
        x0 = fold(x0, by_512, load(p + i));
        x1 = fold(x1, by_512, load(p + i + 16));
        x2 = fold(x2, by_512, load(p + i + 32));
        x3 = fold(x3, by_512, load(p + i + 48));
    }
    __m128i r = fold(fold(fold(x0, by_128, x1), by_128, x2), by_128, x3);
    for (; n - i >= 16; i += 16)
        r = fold(r, by_128, load(p + i));
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), r);
    // The folded block carries the whole prefix with a zero start: zlib's start value 0xffffffff
    // (inverted inside) gives exactly that.
    uLong c = crc32_z(0xffffffffUL, last, sizeof last);
    return static_cast<std::uint32_t>(crc32_z(c, p + i, n - i));
}

} // namespace
#endif

std::uint32_t update_crc32(std::uint32_t crc, const unsigned char* p, std::size_t n) {
#ifdef PI_CRC_FOLDING
    if (n >= 64 && clmul) return folded_crc32(crc, p, n);
#endif
    return static_cast<std::uint32_t>(crc32_z(crc, p, n));
}

} // namespace pi::archive
