#include <algorithm>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/text_file.h"
#include "log/log.h"
#include "os/files.h"
#include "os/os.h"
#include "text/byte_scan.h"
#include "text/text.h"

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

// Past the white space at `i` that does not end the line.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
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

// Where the line that `i` is in ends (its boundary, or the end of the text). Every boundary
// starts with a byte below 0x20 or above 0x7F, and only those are looked at more closely.
std::size_t line_end(std::string_view s, std::size_t i) {
    constexpr text::ByteStops may_end_line{.non_ascii = true, .below = 0x20};
    for (const std::size_t n = s.size(); (i = text::find_stop(s, i, may_end_line)) < n; ++i)
        if (s[i] == '\n' || boundary_length(s, i) != 0) return i;
    return s.size();
}

// The raw name of a model line (^\s*"([^"]+)"\s*=) starting at `i`, if the line is one.
std::optional<std::string_view> model_line_name(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    auto first = static_cast<unsigned char>(s[i]);
    if (first > ' ' && first < 0x80 && first != '"') return std::nullopt; // most lines
    i = skip_blanks(s, i);
    if (i >= n || s[i] != '"') return std::nullopt;
    std::size_t close = i + 1;
    while (close < n && s[close] != '"' && boundary_length(s, close) == 0)
        ++close;
    if (close >= n || s[close] != '"' || close == i + 1) return std::nullopt;
    std::size_t eq = skip_blanks(s, close + 1);
    if (eq >= n || s[eq] != '=') return std::nullopt;
    return s.substr(i + 1, close - i - 1);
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

void sort_distinct(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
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
    if (text::code_point_count(name) < 3) return DropReason::too_short;
    // A name beginning with "@" would reach PrintUIEntry as an argument file to read.
    if (name.front() == '@') return DropReason::leading_at;
    if (holds_control(name)) return DropReason::control;
    return std::nullopt;
}

// A section header's name ("[Version]" gives "Version"), if the line at `i` is one.
std::optional<std::string_view> section_name(std::string_view s, std::size_t i, std::size_t end) {
    i = skip_blanks(s, i);
    if (i >= end || s[i] != '[') return std::nullopt;
    std::size_t close = s.find(']', i);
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
        text::ascii_lower(key.substr(0, catalog_key.size())) != catalog_key ||
        (key.size() > catalog_key.size() && key[catalog_key.size()] != '.'))
        return std::nullopt;
    std::string_view value = line.substr(eq + 1);
    value = text::trim_view(value.substr(0, value.find(';')));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = text::trim_view(value.substr(1, value.size() - 2));
    return CatalogEntry{std::string(key), std::string(value)};
}

} // namespace

ModelNames scan_model_lines(std::string_view text) {
    ModelNames found;
    bool in_version = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = line_end(text, i);
        if (auto raw = model_line_name(text, i)) {
            std::string_view name = text::trim_view(*raw);
            std::optional<DropReason> reason = drop_reason(name);
            if (!reason)
                found.names.emplace_back(name);
            else
                found.dropped.push_back({std::string(name), *reason});
            if (reason == DropReason::control) found.with_controls.emplace_back(name);
        } else if (auto section = section_name(text, i, end)) {
            in_version = text::ascii_lower(*section) == "version";
        } else if (in_version) {
            if (auto entry = catalog_line(text, i, end)) found.catalog_files.push_back(std::move(*entry));
        }
        if (end < text.size()) end += text[end] == '\n' ? 1 : boundary_length(text, end);
        i = end;
    }
    sort_distinct(found.names);
    sort_distinct(found.with_controls);
    return found;
}

std::vector<std::string> model_names_in_text(std::string_view text) { return scan_model_lines(text).names; }

std::vector<std::string> parse_inf_for_models(const std::filesystem::path& inf_path) {
    ModelNames found;
    try {
        // Lines split the same at CR LF, CR and LF, so the text need not be rewritten first.
        found = scan_model_lines(decode_keeping_line_ends(read_inf(inf_path), inf_path));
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
