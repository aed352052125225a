#include <algorithm>
#include <bit>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/text_file.h"
#include "log/log.h"
#include "os/files.h"
#include "os/os.h"
#include "text/byte_scan.h"
#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pi::catalogue {

namespace {

// The code point at `i` and its length in bytes; a malformed sequence counts as U+FFFD of one
// byte (the text is valid UTF-8 when it comes from the decoders).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    std::size_t next = i;
    char32_t cp = text::next_code_point_or_replacement(s, next);
    len = next - i;
    return cp;
}

bool is_line_boundary(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Length of the line boundary starting at `i`, or 0 when none starts there.
std::size_t boundary_length(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 2;
        return is_line_boundary(c) ? 1 : 0;
    }
    if (c != 0xC2 && c != 0xE2) return 0;
    std::size_t len;
    return is_line_boundary(code_point_at(s, i, len)) ? len : 0;
}

// Past the white space at `i` that does not end the line, decoding the bytes above 0x7F (white
// space beyond ASCII is several bytes long).
std::size_t skip_wide_blanks(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || c == '\t' || c == 0x1F) {
            ++i;
        } else if (c >= 0x80) {
            std::size_t len;
            char32_t cp = code_point_at(s, i, len);
            if (!text::is_space(cp) || is_line_boundary(cp)) break;
            i += len;
        } else {
            break;
        }
    }
    return i;
}

// The same, the ASCII blanks (nearly all there are) passed here without a call.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == 0x1F))
        ++i;
    return i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80 ? skip_wide_blanks(s, i) : i;
}

// Where the line that `i` is in ends (its boundary, or the end of the text), and where the next
// one begins. Every boundary starts with a byte below 0x20 or above 0x7F, and only those are
// looked at more closely; CR and LF, nearly all of them, first.
struct LineEnd {
    std::size_t end, next;
};
constexpr text::ByteStops may_end_line{.non_ascii = true, .below = 0x20};
LineEnd line_end(std::string_view s, std::size_t i) {
    for (const std::size_t n = s.size(); (i = text::find_stop(s, i, may_end_line)) < n; ++i) {
        if (s[i] == '\n') return {i, i + 1};
        if (s[i] == '\r') return {i, i + 1 < n && s[i + 1] == '\n' ? i + 2 : i + 1};
        if (std::size_t len = boundary_length(s, i)) return {i, i + len};
    }
    return {s.size(), s.size()};
}

// The raw name of a model line (^\s*"([^"]+)"\s*=) starting at `i`, if the line is one. The
// closing quote is the first quote or boundary past the opening one, found with the bytes that
// no boundary starts with passed over in bulk.
std::optional<std::string_view> model_line_name(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    i = skip_blanks(s, i);
    if (i >= n || s[i] != '"') return std::nullopt;
    constexpr text::ByteStops quote_or_end{.non_ascii = true, .below = 0x20, .also = '"'};
    std::size_t close = i + 1;
    while ((close = text::find_stop(s, close, quote_or_end)) < n && s[close] != '"' &&
           boundary_length(s, close) == 0)
        ++close;
    if (close >= n || s[close] != '"' || close == i + 1) return std::nullopt;
    std::size_t eq = skip_blanks(s, close + 1);
    if (eq >= n || s[eq] != '=') return std::nullopt;
    return s.substr(i + 1, close - i - 1);
}

// Whether `s` is `lower` (in lower case) in any mix of ASCII case.
bool equals_ascii_lower(std::string_view s, std::string_view lower) {
    return std::equal(s.begin(), s.end(), lower.begin(), lower.end(),
                      [](char c, char l) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == l; });
}

} // namespace

namespace {

// A tab inside a name is part of it, as the INF's own authors may use one; any other control is
// set apart, and so is an invisible character that changes the direction of text (the name would
// show as another in the list and the boxes). The log writes a kept tab escaped, so it cannot
// break a record either.
bool holds_control(std::string_view name) {
    if (text::first_bidi_control(name)) return true;
    std::size_t start = 0;
    for (std::size_t tab; (tab = name.find('\t', start)) != std::string_view::npos; start = tab + 1)
        if (text::has_control(name.substr(start, tab - start))) return true;
    return text::has_control(name.substr(start));
}

// The file's bytes, its size checked on the handle they are read through. The largest INF files
// of real drivers are a few MiB; a larger one would only cost time and memory on every start.
std::string read_inf(const std::filesystem::path& inf_path) {
    if (std::error_code ec; std::filesystem::is_directory(inf_path, ec))
        throw std::filesystem::filesystem_error("Cannot read file", inf_path,
                                                std::make_error_code(std::errc::is_a_directory));
    os::PositionedReader in(inf_path);
    const std::uint64_t size = in.size();
    if (size > max_inf_size)
        throw std::runtime_error("the file holds " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(max_inf_size >> 20) + " MiB an INF file of a driver may");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    bytes.resize(in.read_at(0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    return bytes;
}

// The names sorted and each once, copied out of the text only then. The models of an INF file
// are often listed in order already, and checking that costs a fraction of sorting.
std::vector<std::string> sort_distinct(std::vector<std::string_view>& v) {
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return {v.begin(), v.end()};
}

} // namespace

std::string_view describe(DropReason reason) {
    switch (reason) {
    case DropReason::token: return "holds \"%\" (a [Strings] token such as %NAME% is not resolved)";
    case DropReason::too_short: return "shorter than three characters";
    case DropReason::control: return "holds a control character";
    case DropReason::leading_at: return "begins with \"@\"";
    }
    return "dropped";
}

namespace {

std::optional<DropReason> drop_reason(std::string_view name) {
    if (name.find('%') != std::string_view::npos) return DropReason::token;
    // Most names are printable ASCII: one byte a character and no controls.
    const bool printable_ascii = text::find_stop(name, 0, text::control_or_non_ascii) == name.size();
    if ((printable_ascii ? name.size() : text::code_point_count(name)) < 3) return DropReason::too_short;
    // A name beginning with "@" would reach PrintUIEntry as an argument file to read.
    if (name.front() == '@') return DropReason::leading_at;
    if (!printable_ascii && holds_control(name)) return DropReason::control;
    return std::nullopt;
}

// A section header's name ("[Version]" gives "Version"), if the line at `i` is one.
std::optional<std::string_view> section_name(std::string_view s, std::size_t i, std::size_t end) {
    i = skip_blanks(s, i);
    if (i >= end || s[i] != '[') return std::nullopt;
    std::size_t close = s.substr(0, end).find(']', i);
    if (close == std::string_view::npos || close > end) return std::nullopt;
    return text::trim_view(s.substr(i + 1, close - i - 1));
}

// "CatalogFile[.suffix] = name ; comment" in the line [i, end).
std::optional<CatalogEntry> catalog_line(std::string_view s, std::size_t i, std::size_t end) {
    i = skip_blanks(s, i);
    std::string_view line = s.substr(i, end - i);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = text::trim_view(line.substr(0, eq));
    constexpr std::string_view catalog_key = "catalogfile";
    if (key.size() < catalog_key.size() ||
        !equals_ascii_lower(key.substr(0, catalog_key.size()), catalog_key) ||
        (key.size() > catalog_key.size() && key[catalog_key.size()] != '.'))
        return std::nullopt;
    std::string_view value = line.substr(eq + 1);
    value = text::trim_view(value.substr(0, value.find(';')));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = text::trim_view(value.substr(1, value.size() - 2));
    return CatalogEntry{std::string(key), std::string(value)};
}

} // namespace

namespace {

// Whether a line begins at `p`: at the start of the text or just past a boundary. Lines are
// split at the first boundary from each line's start, with every byte looked at that is not
// inside a boundary found earlier; so the bytes just before `p` tell, nothing further back.
bool starts_line(std::string_view s, std::size_t p) {
    if (p == 0) return true;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(p - 1);
    if (c == '\r') return p == s.size() || s[p] != '\n';
    if (c < 0x80) return is_line_boundary(c);
    if (c == 0x85) return p >= 2 && at(p - 2) == 0xC2;
    if (c == 0xA8 || c == 0xA9) return p >= 3 && at(p - 3) == 0xE2 && at(p - 2) == 0x80;
    return false;
}

// Model lines and section headers begin with white space (a blank, a tab, the unit separator or,
// above 0x7F, a wider one), a quote or a bracket; outside [Version] no other line counts, and
// without `sections` (nothing to find in [Version]) headers count for nothing either.
bool may_begin_counted_line(unsigned char c, bool sections) {
    return c == ' ' || c == '\t' || c == 0x1F || c == '"' || (sections && c == '[') || c >= 0x80;
}

#if defined(__SSE2__)
// Past the 16-byte blocks from `i` (at least 1) that hold no candidate for a line that may
// count: a byte that may begin one just after a byte that may end a boundary (below 0x20, 85,
// A8, A9). Returns the first candidate, or where fewer than 16 bytes are left.
std::size_t skip_blocks_without_candidates(std::string_view s, std::size_t i, bool sections) {
    auto byte = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
    const __m128i bracket = byte(sections ? '[' : ' '); // without sections, ' ' a second time
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i - 1));
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i after_end =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(prev, byte(0x1F)), prev),
                                      _mm_cmpeq_epi8(prev, byte(0x85))),
                         _mm_cmpeq_epi8(_mm_or_si128(prev, byte(0x01)), byte(0xA9)));
        // 1F to 22 (the unit separator, a blank, "!" and a quote) as one range, and the top bit
        // of `cur` itself for the bytes above 0x7F.
        const __m128i from_1f = _mm_sub_epi8(cur, byte(0x1F));
        const __m128i begins =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(from_1f, byte(3)), from_1f),
                                      _mm_cmpeq_epi8(cur, byte('\t'))),
                         _mm_or_si128(_mm_cmpeq_epi8(cur, bracket), cur));
        if (int m = _mm_movemask_epi8(_mm_and_si128(after_end, begins)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
    return i;
}
#endif

// The first line beginning at or after `i` that may count outside [Version]; the lines between
// are passed over unread, from one byte that may end a line to the next (a word at a time), and
// with SSE2 16 bytes at a time. starts_line settles each candidate.
std::size_t next_line_that_may_count(std::string_view s, std::size_t i, bool sections) {
    const std::size_t n = s.size();
    if (i == 0) {
        if (n > 0 && may_begin_counted_line(static_cast<unsigned char>(s[0]), sections)) return 0;
        i = 1;
    }
    for (;; ++i) {
#if defined(__SSE2__)
        i = skip_blocks_without_candidates(s, i, sections);
#endif
        i = text::find_stop(s, i - 1, may_end_line) + 1;
        if (i >= n) return n;
        if (may_begin_counted_line(static_cast<unsigned char>(s[i]), sections) && starts_line(s, i)) return i;
    }
}

// The scan; without `details`, only what parse_inf_for_models returns (no dropped names, no
// catalog files, and so no section headers to follow).
ModelNames scan(std::string_view text, bool details) {
    ModelNames found;
    std::vector<std::string_view> names, with_controls;
    bool in_version = false;
    for (std::size_t i = 0; i < text.size();) {
        // In [Version] every line is looked at; elsewhere only those that may count.
        if (!in_version && (i = next_line_that_may_count(text, i, details)) >= text.size()) break;
        if (auto raw = model_line_name(text, i)) {
            std::string_view name = text::trim_view(*raw);
            std::optional<DropReason> reason = drop_reason(name);
            if (!reason)
                names.push_back(name);
            else if (details)
                found.dropped.push_back({std::string(name), *reason});
            if (reason == DropReason::control) with_controls.push_back(name);
        } else if (details) {
            const std::size_t end = line_end(text, i).end;
            if (auto section = section_name(text, i, end))
                in_version = equals_ascii_lower(*section, "version");
            else if (in_version)
                if (auto entry = catalog_line(text, i, end)) found.catalog_files.push_back(std::move(*entry));
        }
        // Past this line's first byte, no line begins before its end.
        i = in_version ? line_end(text, i).next : i + 1;
    }
    found.names = sort_distinct(names);
    found.with_controls = sort_distinct(with_controls);
    return found;
}

} // namespace

ModelNames scan_model_lines(std::string_view text) { return scan(text, true); }

std::vector<std::string> model_names_in_text(std::string_view text) { return scan(text, false).names; }

std::vector<std::string> parse_inf_for_models(const std::filesystem::path& inf_path) {
    ModelNames found;
    try {
        // Lines split the same at CR LF, CR and LF, so the text need not be rewritten first.
        found = scan(decode_keeping_line_ends(read_inf(inf_path), inf_path), false);
    } catch (...) {
        log::warning("Failed to parse INF " + os::utf8(inf_path) + ": " +
                     log::message_of(std::current_exception()));
        return {};
    }
    if (!found.with_controls.empty())
        log::warning("Skipped " + std::to_string(found.with_controls.size()) +
                     " model names holding control characters in INF " + os::utf8(inf_path) +
                     ", the first: \"" + found.with_controls.front() + "\"");
    return std::move(found.names);
}

} // namespace pi::catalogue
