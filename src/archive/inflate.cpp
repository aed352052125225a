#include "archive/inflate.h"

#include <algorithm>
#include <cstring>

namespace pi::archive {

namespace {

using u8 = unsigned char;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// A table entry: bits 0-4 how many bits the code takes, 5-7 its kind, 8-11 the extra bits of a
// length or distance (for a link: the bits that index its subtable), 16-31 the value (literal
// byte, base length or distance, or where the subtable starts).
enum Kind : u32 { literal = 0, base = 1, end_of_block = 2, link = 3, bad = 4 };

constexpr u32 entry(Kind kind, u32 bits, u32 extra, u32 value) {
    return bits | (u32(kind) << 5) | (extra << 8) | (value << 16);
}
constexpr u32 bits_of(u32 e) { return e & 31; }
constexpr Kind kind_of(u32 e) { return Kind((e >> 5) & 7); }
constexpr u32 extra_of(u32 e) { return (e >> 8) & 15; }
constexpr u32 value_of(u32 e) { return e >> 16; }

constexpr unsigned litlen_root = 11, dist_root = 8, lengths_root = 7;
constexpr unsigned max_code_bits = 15;
constexpr std::size_t longest_match = 258;

constexpr u32 length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u32 length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u32 dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u32 dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr u8 length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct SymbolInfo {
    u32 litlen[288], dist[32], lengths[19];
    constexpr SymbolInfo() : litlen(), dist(), lengths() {
        for (u32 s = 0; s < 256; ++s)
            litlen[s] = entry(literal, 0, 0, s);
        litlen[256] = entry(end_of_block, 0, 0, 0);
        for (u32 s = 257; s < 286; ++s)
            litlen[s] = entry(base, 0, length_extra[s - 257], length_base[s - 257]);
        litlen[286] = litlen[287] = entry(bad, 0, 0, 0); // only the fixed code has them
        for (u32 s = 0; s < 30; ++s)
            dist[s] = entry(base, 0, dist_extra[s], dist_base[s]);
        dist[30] = dist[31] = entry(bad, 0, 0, 0);
        for (u32 s = 0; s < 19; ++s)
            lengths[s] = entry(literal, 0, 0, s);
    }
};
constexpr SymbolInfo symbols;

enum class Tree { lengths, litlen, dist };

u32 reversed(u32 code, unsigned bits) {
    u32 r = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Builds the decoding table of a canonical Huffman code from its code lengths: a root table
// indexed by the next `root` bits, with subtables for longer codes. The sets zlib accepts are
// accepted: complete codes, no code at all, and a single code of one bit (not for the
// code-length code).
bool build_table(std::vector<u32>& table, const u8* lens, unsigned n, unsigned root, Tree tree,
                 const u32* info) {
    unsigned count[max_code_bits + 1] = {};
    for (unsigned i = 0; i < n; ++i)
        ++count[lens[i]];
    count[0] = 0;
    unsigned longest = max_code_bits;
    while (longest > 0 && count[longest] == 0)
        --longest;
    table.assign(std::size_t(1) << root, entry(bad, root, 0, 0));
    if (longest == 0) {
        // No code at all. For the code-length code zlib then reads every length as 0 from one
        // bit, which ends in a missing end-of-block code; doing the same keeps the two alike
        // even where the input runs out first.
        if (tree == Tree::lengths) table.assign(std::size_t(1) << root, entry(literal, 1, 0, 0));
        return true;
    }
    int left = 1;
    for (unsigned len = 1; len <= max_code_bits; ++len) {
        left = (left << 1) - int(count[len]);
        if (left < 0) return false; // over-subscribed
    }
    if (left > 0 && (tree == Tree::lengths || longest != 1)) return false; // incomplete

    u32 next[max_code_bits + 1] = {};
    for (unsigned len = 1, code = 0; len <= max_code_bits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    const unsigned sub = longest > root ? longest - root : 0;
    const u32 root_mask = (u32(1) << root) - 1;
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned len = lens[sym];
        if (len == 0) continue;
        const u32 rev = reversed(next[len]++, len);
        if (len <= root) {
            for (u32 i = rev; i <= root_mask; i += u32(1) << len)
                table[i] = info[sym] | len;
            continue;
        }
        u32& head = table[rev & root_mask];
        if (kind_of(head) != link) {
            auto start = static_cast<u32>(table.size());
            head = entry(link, root, sub, start);
            table.resize(table.size() + (std::size_t(1) << sub), entry(bad, sub, 0, 0));
        }
        const u32 start = value_of(table[rev & root_mask]);
        const unsigned rest = len - root;
        for (u32 i = rev >> root; i < (u32(1) << sub); i += u32(1) << rest)
            table[start + i] = info[sym] | rest;
    }
    return true;
}

InflateResult invalid(const char* detail) { return {InflateStatus::invalid, detail}; }
constexpr InflateResult ok{}, input_ends{InflateStatus::input_ends}, too_long{InflateStatus::too_long};

// Copies a match of `length` bytes from `dist` back; writes up to 15 bytes past the end.
inline void copy_match(u8* out, std::size_t dist, std::size_t length) {
    u8* end = out + length;
    const u8* from = out - dist;
    if (dist >= 8) {
        do {
            std::memcpy(out, from, 8);
            std::memcpy(out + 8, from + 8, 8);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (dist == 1) {
        const u64 v = u64(*from) * 0x0101010101010101ull;
        do {
            std::memcpy(out, &v, 8);
            std::memcpy(out + 8, &v, 8);
            out += 16;
        } while (out < end);
    } else {
        do
            *out++ = *from++;
        while (out < end);
    }
}

} // namespace

// The input as a little-endian bit stream held in a 64-bit buffer. Past the end of the input
// zero bytes are fed in and counted, so that a code that needs them is found out afterwards.
struct WholeInflater::Stream {
    const u8* in;
    const u8* in_end;
    std::size_t overrun = 0; // zero bytes fed in past the end
    u64 bitbuf = 0;
    unsigned bitcount = 0;
    u8* out_start;
    u8* out;
    u8* out_end;

    bool can_refill_fast() const { return in_end - in >= 8; }
    // Leaves 56 to 63 bits in the buffer. The bits above `bitcount` are those of the next byte,
    // which the next refill ORs in at the same place.
    void refill_fast() {
        u64 word;
        std::memcpy(&word, in, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        bitbuf |= word << bitcount;
        in += (63 - bitcount) >> 3;
        bitcount |= 56;
    }
    void refill() {
        if (can_refill_fast()) {
            refill_fast();
            return;
        }
        while (bitcount < 56) {
            u64 byte = 0;
            if (in < in_end)
                byte = *in++;
            else
                ++overrun;
            bitbuf |= byte << bitcount;
            bitcount += 8;
        }
    }
    // Whether bits past the end of the input have been used.
    bool overran() const { return overrun * 8 > bitcount; }
    u32 peek(unsigned n) const { return u32(bitbuf & ((u64(1) << n) - 1)); }
    void drop(unsigned n) {
        bitbuf >>= n;
        bitcount -= n;
    }
    u32 take(unsigned n) {
        u32 v = peek(n);
        drop(n);
        return v;
    }
    u32 decode(const u32* table, unsigned root) {
        u32 e = table[peek(root)];
        if (kind_of(e) == link) {
            drop(root);
            e = table[value_of(e) + peek(extra_of(e))];
        }
        drop(bits_of(e));
        return e;
    }
};

WholeInflater::WholeInflater() {
    u8 lens[288];
    std::fill(lens, lens + 144, 8);
    std::fill(lens + 144, lens + 256, 9);
    std::fill(lens + 256, lens + 280, 7);
    std::fill(lens + 280, lens + 288, 8);
    build_table(fixed_litlen_, lens, 288, litlen_root, Tree::litlen, symbols.litlen);
    std::fill(lens, lens + 32, 5);
    build_table(fixed_dist_, lens, 32, dist_root, Tree::dist, symbols.dist);
}

InflateResult WholeInflater::run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                                 std::size_t out_size) {
    Stream s{in, in + in_size, 0, 0, 0, out, out, out + out_size};
    for (bool last = false; !last;) {
        s.refill();
        last = s.take(1) != 0;
        const u32 type = s.take(2);
        if (s.overran()) return input_ends;
        InflateResult r;
        if (type == 0) {
            s.drop(s.bitcount & 7);
            const u32 len = s.take(16), check = s.take(16);
            if (s.overran()) return input_ends;
            if (len != (~check & 0xffff)) return invalid("invalid stored block lengths");
            // Whole bytes still in the buffer go back to the input.
            std::size_t back = s.bitcount / 8, fed = std::min(back, s.overrun);
            s.overrun -= fed;
            s.in -= back - fed;
            s.bitbuf = 0;
            s.bitcount = 0;
            const std::size_t n = std::min<std::size_t>(len, std::size_t(s.in_end - s.in));
            if (n > std::size_t(s.out_end - s.out)) return too_long;
            std::memcpy(s.out, s.in, n);
            s.out += n;
            s.in += n;
            if (n < len) return input_ends;
            continue;
        }
        if (type == 1) {
            r = run_block(s, fixed_litlen_.data(), fixed_dist_.data());
        } else if (type == 2) {
            r = read_dynamic_tables(s);
            if (r.status == InflateStatus::ok) r = run_block(s, litlen_.data(), dist_.data());
        } else {
            return invalid("invalid block type");
        }
        if (r.status != InflateStatus::ok) return r;
    }
    if (s.out != s.out_end) return {InflateStatus::too_short};
    return ok;
}

InflateResult WholeInflater::read_dynamic_tables(Stream& s) {
    s.refill();
    const unsigned nlen = s.take(5) + 257, ndist = s.take(5) + 1, ncode = s.take(4) + 4;
    if (s.overran()) return input_ends;
    if (nlen > 286 || ndist > 30) return invalid("too many length or distance symbols");

    u8 code_lens[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        if (s.bitcount < 3) s.refill();
        code_lens[length_order[i]] = static_cast<u8>(s.take(3));
    }
    if (s.overran()) return input_ends;
    std::vector<u32>& lengths_table = litlen_; // free until the code lengths are read
    if (!build_table(lengths_table, code_lens, 19, lengths_root, Tree::lengths, symbols.lengths))
        return invalid("invalid code lengths set");

    u8 lens[286 + 30];
    for (unsigned i = 0; i < nlen + ndist;) {
        if (s.bitcount < lengths_root + 7) s.refill();
        const u32 sym = value_of(s.decode(lengths_table.data(), lengths_root));
        if (s.overran()) return input_ends;
        if (sym < 16) {
            lens[i++] = static_cast<u8>(sym);
            continue;
        }
        // As zlib does, the repeat count is read before it is judged.
        const unsigned repeat = sym == 16 ? 3 + s.take(2) : sym == 17 ? 3 + s.take(3) : 11 + s.take(7);
        if (s.overran()) return input_ends;
        if (sym == 16 && i == 0) return invalid("invalid bit length repeat");
        const u8 value = sym == 16 ? lens[i - 1] : 0;
        if (i + repeat > nlen + ndist) return invalid("invalid bit length repeat");
        std::fill(lens + i, lens + i + repeat, value);
        i += repeat;
    }
    if (lens[256] == 0) return invalid("invalid code -- missing end-of-block");
    if (!build_table(litlen_, lens, nlen, litlen_root, Tree::litlen, symbols.litlen))
        return invalid("invalid literal/lengths set");
    if (!build_table(dist_, lens + nlen, ndist, dist_root, Tree::dist, symbols.dist))
        return invalid("invalid distances set");
    return ok;
}

InflateResult WholeInflater::run_block(Stream& stream, const u32* litlen, const u32* dist) {
    // Worked on as a local copy: the output bytes could alias `stream`, so the compiler would
    // store the bit buffer back after every byte written.
    Stream s = stream;
    struct WriteBack {
        Stream& to;
        const Stream& from;
        ~WriteBack() { to = from; }
    } write_back{stream, s};
    for (;;) {
        if (s.can_refill_fast() && std::size_t(s.out_end - s.out) >= longest_match) {
            // One refill holds a whole literal or length and distance (at most 48 bits), and
            // the output has room for the longest match.
            s.refill_fast();
            u32 e = s.decode(litlen, litlen_root);
            if (kind_of(e) == literal) {
                // Up to two more literals whose codes are in the root table fit in the same
                // refill (15 + 11 + 11 bits).
                *s.out++ = static_cast<u8>(value_of(e));
                for (int more = 0; more < 2; ++more) {
                    e = litlen[s.peek(litlen_root)];
                    if (kind_of(e) != literal) break;
                    s.drop(bits_of(e));
                    *s.out++ = static_cast<u8>(value_of(e));
                }
                continue;
            }
            if (kind_of(e) != base) {
                if (kind_of(e) == end_of_block) return ok;
                return invalid("invalid literal/length code");
            }
            const std::size_t length = value_of(e) + s.take(extra_of(e));
            e = s.decode(dist, dist_root);
            if (kind_of(e) != base) return invalid("invalid distance code");
            const std::size_t d = value_of(e) + s.take(extra_of(e));
            if (d > std::size_t(s.out - s.out_start)) return invalid("invalid distance too far back");
            copy_match(s.out, d, length);
            s.out += length;
            continue;
        }
        // Near the end of the input or of the output: every step checked.
        s.refill();
        u32 e = s.decode(litlen, litlen_root);
        if (s.overran()) return input_ends;
        if (kind_of(e) == literal) {
            if (s.out == s.out_end) return too_long;
            *s.out++ = static_cast<u8>(value_of(e));
            continue;
        }
        if (kind_of(e) != base) {
            if (kind_of(e) == end_of_block) return ok;
            return invalid("invalid literal/length code");
        }
        const std::size_t length = value_of(e) + s.take(extra_of(e));
        e = s.decode(dist, dist_root); // 20 bits used at most, 36 left for the distance
        if (s.overran()) return input_ends;
        if (kind_of(e) != base) return invalid("invalid distance code");
        const std::size_t d = value_of(e) + s.take(extra_of(e));
        if (s.overran()) return input_ends;
        // zlib judges the distance only when there is room for at least one byte.
        if (s.out == s.out_end) return too_long;
        if (d > std::size_t(s.out - s.out_start)) return invalid("invalid distance too far back");
        if (length > std::size_t(s.out_end - s.out)) return too_long;
        copy_match(s.out, d, length);
        s.out += length;
    }
}

} // namespace pi::archive
