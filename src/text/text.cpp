/*
 * Converts text between UTF-8, UTF-16 and code points, and scans or tidies UTF-8 text. The strict
 * decoder, next_code_point, sits under most of it: validation and strict decoding give up at the
 * first malformed sequence, while the lenient functions go through next_code_point_or_replacement
 * and carry on with U+FFFD. The position is handed along by reference, so a successful decode also
 * moves the caller's loop forward. Scans over long text jump to the next byte of interest with
 * find_stop or find_flagged_word and decode only there. No function keeps state between calls.
 */
#include "text/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/byte_scan.h"

namespace pi::text {

void append_utf8(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, put_utf8(buf, cp));
}

// The caller must pass i < s.size(), since the lead byte is read unchecked. On failure cp may
// already hold a partial value, so use it only after true.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    int len;
    // The smallest value that needs this length. C0 80 decodes to 0, which is below 0x80, and is
    // refused as overlong.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte (80 to BF) in the lead position, or F8 and above.
        return false;
    }
    // Must come before the loop, which reads up to len - 1 bytes past i.
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        if (!next_code_point(bytes, i, cp)) return std::nullopt;
        out += cp;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0;;) {
        i = find_stop(bytes, i, {.non_ascii = true});
        if (i >= bytes.size()) return true;
        char32_t cp;
        if (!next_code_point(bytes, i, cp)) return false;
    }
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size() / 2;
    // Offset of the low byte within a unit. Big-endian 20 AC has it at 1, giving AC | 20 << 8 =
    // 0x20AC.
    const int lo = big_endian ? 1 : 0;
    auto unit = [&](std::size_t k) -> char32_t { return in[2 * k + lo] | (in[2 * k + (1 - lo)] << 8); };
    // Written through a pointer into a buffer grown by hand: appending character by character
    // costs several times the decoding itself on large INF files.
    std::string out(n + n / 8 + 16, '\0');
    char* p = out.data();
    char* end = p + out.size();
    auto grow = [&](std::size_t need) {
        // Taken before the resize, which may move the buffer and leave p and end dangling; both
        // are rebuilt from it.
        std::size_t used = p - out.data();
        if (static_cast<std::size_t>(end - p) >= need) return;
        out.resize(out.size() * 2 + need);
        p = out.data() + used;
        end = out.data() + out.size();
    };
    // A unit at or above 0x80, in the word form of find_flagged_word: any bit of its high byte,
    // the top bit of its low byte.
    const std::uint64_t not_ascii = big_endian ? 0x80FF80FF80FF80FF : 0xFF80FF80FF80FF80;
    auto flags = [not_ascii](std::uint64_t w) { return w & not_ascii; };
    for (std::size_t k = 0; k < n;) {
        // ASCII runs dominate: found a word at a time, then copied.
        const std::size_t run_end = find_flagged_word(bytes, 2 * k, flags) / 2;
        // One byte for each ASCII unit, and four for the single code point after the run, the most
        // put_utf8 writes. The writes below are unchecked and rely on this.
        grow(run_end - k + 4);
        for (; k < run_end; ++k)
            *p++ = static_cast<char>(in[2 * k + lo]);
        if (k == n) break;
        char32_t u = unit(k++);
        if (u >= 0xD800 && u <= 0xDFFF) {
            // k is already past the high surrogate, so k >= n means that the text ends without its
            // partner.
            if (u >= 0xDC00 || k >= n) return std::nullopt;
            char32_t v = unit(k);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            ++k;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        }
        p = put_utf8(p, u);
    }
    // Cuts off the unused tail of the buffer.
    out.resize(p - out.data());
    return out;
}

std::string utf8_to_utf16le(std::string_view utf8) {
    std::string out;
    // Enough for any input: sequences of one to three bytes become two bytes, those of four become
    // four, and a malformed byte becomes the two bytes of U+FFFD.
    out.reserve(utf8.size() * 2);
    auto put = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = next_code_point_or_replacement(utf8, i);
        if (cp >= 0x10000) {
            // The reverse of the pairing in utf16_to_utf8: U+1F600 leaves 0xF600, whose upper bits
            // 0x3D and lower ten bits 0x200 give D83D DE00.
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();)
        out += next_code_point_or_replacement(utf8, i);
    return out;
}

std::string from_u32(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        append_utf8(out, c);
    return out;
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes, one for each code point of valid text.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Hops from CR to CR and moves the block between them down in one go. In "a\r\nb\rc" the first CR
// becomes LF at 1, "b" moves from 3 to 2, the second CR becomes LF at 3, "c" moves to 4, and the
// size ends at 5.
void normalize_newlines_in_place(std::string& s) {
    std::size_t r = s.find('\r');
    if (r == std::string::npos) return;
    char* d = s.data();
    const std::size_t n = s.size();
    std::size_t w = r; // w <= r throughout: the text only shrinks
    while (r < n) {
        // d[r] is a CR.
        d[w++] = '\n';
        if (++r < n && d[r] == '\n') ++r;
        const std::size_t next = find_stop(s, r, {.also = '\r'});
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(d + w, d + r, next - r);
        w += next - r, r = next;
    }
    s.resize(w);
}

bool has_control(std::string_view utf8) {
    // After a harmless character, i advances one byte only. The scan may then stop on continuation
    // bytes, but none of them can be C2, so they are not mistaken for a C1 lead.
    for (std::size_t i = 0; (i = find_stop(utf8, i, control_or_non_ascii)) < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) return true;
        // C1 controls are C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

std::optional<char32_t> first_line_breaker(std::string_view utf8) {
    // Decoding moves i by at least one byte even on malformed input, so the loop ends.
    for (std::size_t i = 0; (i = find_stop(utf8, i, control_or_non_ascii)) < utf8.size();)
        if (char32_t c = next_code_point_or_replacement(utf8, i); is_line_breaker(c)) return c;
    return std::nullopt;
}

std::optional<char32_t> first_bidi_control(std::string_view utf8) {
    // Each of them is E2 80 or E2 81 and one more byte in UTF-8.
    for (std::size_t i = 0; (i = utf8.find('\xE2', i)) != std::string_view::npos;) {
        // Other characters led by E2, such as U+20AC, are decoded and passed over here.
        char32_t c = next_code_point_or_replacement(utf8, i);
        if (is_bidi_control(c)) return c;
    }
    return std::nullopt;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim(std::string_view utf8) { return std::string(trim_view(utf8)); }

// The result points into the argument, so that text must outlive it; trim returns a copy instead.
std::string_view trim_view(std::string_view utf8) {
    // Works on the bytes: only the code points at both ends are decoded, and not even those when
    // both ends are ASCII other than white space (most text).
    auto plain = [](char c) { return c > ' ' && c < 0x7F; };
    if (!utf8.empty() && plain(utf8.front()) && plain(utf8.back())) return utf8;
    std::size_t b = 0;
    while (b < utf8.size()) {
        std::size_t i = b;
        char32_t cp;
        // A malformed sequence counts as text and stops the trimming. b moves only once a whole
        // white-space character has been read.
        if (!next_code_point(utf8, i, cp) || !is_space(cp)) break;
        b = i;
    }
    std::size_t e = utf8.size();
    while (e > b) {
        std::size_t start = e - 1;
        // Backs up to the lead byte of the last character, but not past b, so the front already
        // trimmed is not read again.
        while (start > b && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        std::size_t i = start;
        char32_t cp;
        // i != e catches stray continuation bytes: for 20 80 the blank decodes but ends one byte
        // short of e, so nothing is trimmed.
        if (!next_code_point(utf8, i, cp) || i != e || !is_space(cp)) break;
        e = start;
    }
    // Text of white space alone ends with b == e and gives an empty view.
    return utf8.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
char32_t lower_cp(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // D7 is the multiplication sign, which has no case.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32; // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                           // Latin Extended-A
        // The pairing rule below would turn this into U+0131, the dotless i.
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        // In these two runs the capitals are odd (0x139 to 0x13A); in the rest of the block they
        // are even (0x100 to 0x101).
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2) ? c + 1 : c;
        // Lower-case letters without a capital next to them. 0x138 is even and would otherwise
        // become 0x139.
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32; // full-width Latin
    return c;
}
} // namespace

// The byte length can change (U+0130 shrinks from two bytes to one), so offsets in the result do
// not fit the input.
std::string lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : to_u32(utf8))
        append_utf8(out, lower_cp(c));
    return out;
}

} // namespace pi::text
