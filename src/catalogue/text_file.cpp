#include <system_error>

#include "catalogue/catalogue.h"
#include "catalogue/text_file.h"
#include "os/files.h"
#include "os/os.h"
#include "text/cp1252.h"
#include "text/text.h"

namespace pi::catalogue {

namespace fs = std::filesystem;

namespace {

// A decoder may take over `bytes` when it succeeds, since that ends the list.
using Decoder = std::optional<std::string> (*)(std::string& bytes);

std::optional<std::string> decode_utf8_sig(std::string& bytes) {
    std::string_view body(bytes);
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (!text::is_valid_utf8(body)) return std::nullopt;
    if (body.size() != bytes.size()) bytes.erase(0, 3);
    return std::move(bytes);
}

std::optional<std::string> decode_utf16(std::string& bytes) {
    if (bytes.size() < 2) return std::nullopt;
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return text::utf16_to_utf8(std::string_view(bytes).substr(2), false);
    if (b0 == 0xFE && b1 == 0xFF) return text::utf16_to_utf8(std::string_view(bytes).substr(2), true);
    return std::nullopt;
}

std::optional<std::string> decode_utf16_le(std::string& bytes) { return text::utf16_to_utf8(bytes, false); }

std::optional<std::string> decode_cp1252(std::string& bytes) { return cp1252::to_utf8(bytes); }

std::optional<std::string> decode_latin1(std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes)
        text::append_utf8(out, b);
    return out;
}

// utf-8-sig, utf-16 (mark required), utf-16-le, cp1252, latin-1; the last accepts anything.
constexpr Decoder decoders[] = {decode_utf8_sig, decode_utf16, decode_utf16_le, decode_cp1252, decode_latin1};

} // namespace

std::string decode_keeping_line_ends(std::string bytes, const fs::path& path) {
    for (Decoder decode : decoders)
        if (auto text = decode(bytes)) return std::move(*text);
    // Not reached: latin-1 accepts every byte sequence.
    throw fs::filesystem_error("Unable to read file: " + os::utf8(path),
                               std::make_error_code(std::errc::io_error));
}

std::string read_text_keeping_line_ends(const fs::path& path) {
    // One read serves every attempt: a failure to read ends the whole list at its first
    // attempt, so reading again for each one could change nothing but the cost.
    return decode_keeping_line_ends(os::read_whole_file(path), path);
}

std::string read_text_with_fallbacks(const fs::path& path) {
    std::string text = read_text_keeping_line_ends(path);
    text::normalize_newlines_in_place(text);
    return text;
}

} // namespace pi::catalogue
