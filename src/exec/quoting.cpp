#include "exec/quoting.h"

#include "text/text.h"

namespace pi::exec {

namespace {

void append_quoted(std::string& out, const std::string& arg) {
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The CRT reads 2n backslashes before a quote as n, and \" as a literal quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Before the closing quote the trailing run must be doubled, or it would escape it.
    out.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote) out += '"';
}

// The characters that the list's printing writes as escapes besides the C0 and C1 controls:
// separators and format characters, surrogates, private use and noncharacters.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return false;
    struct Range {
        char32_t first, last;
    };
    static const Range hidden[] = {
        {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
        {0x180E, 0x180E},    {0x1680, 0x1680},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
        {0x2066, 0x206F},    {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
        {0xF0000, 0x10FFFF},
    };
    if ((c & 0xFFFE) == 0xFFFE) return false;
    for (const auto& r : hidden)
        if (c >= r.first && c <= r.last) return false;
    return true;
}

std::string hex(char32_t c, int digits) {
    static const char* d = "0123456789abcdef";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, c >>= 4)
        s[static_cast<std::size_t>(i)] = d[c & 0xF];
    return s;
}

// Valid UTF-8 as code points; any other byte stands for itself, as in Latin-1.
std::u32string code_points(const std::string& s) {
    if (auto cps = text::decode_utf8(s)) return *cps;
    std::u32string out;
    for (unsigned char b : s)
        out += static_cast<char32_t>(b);
    return out;
}

void append_literal(std::string& out, const std::string& arg) {
    char q = arg.find('\'') != std::string::npos && arg.find('"') == std::string::npos ? '"' : '\'';
    out += q;
    for (char32_t c : code_points(arg)) {
        if (c == static_cast<char32_t>(q) || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (is_printable(c)) {
            text::append_utf8(out, c);
        } else if (c < 0x100) {
            out += "\\x" + hex(c, 2);
        } else if (c < 0x10000) {
            out += "\\u" + hex(c, 4);
        } else {
            out += "\\U" + hex(c, 8);
        }
    }
    out += q;
}

} // namespace

std::string quote_command_line(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        append_quoted(out, args[i]);
    }
    return out;
}

std::string format_argument_list(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        append_literal(out, args[i]);
    }
    return out + "]";
}

std::string join_arguments(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        out += args[i];
    }
    return out;
}

} // namespace pi::exec
