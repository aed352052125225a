#include <cstdint>

#include "exec/runner.h"
#include "log/log.h"
#include "text/text.h"

namespace pi::exec {

namespace {

std::string base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6)
            out += abc[(v >> s) & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += rest == 2 ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool is_single_quote(char32_t c) { return c == 0x27 || (c >= 0x2018 && c <= 0x201B); }

} // namespace

std::string encode_powershell(std::string_view script) { return base64(text::utf8_to_utf16le(script)); }

std::string ps_single_quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    for (char32_t c : text::to_u32(value)) {
        text::append_utf8(out, c);
        if (is_single_quote(c)) text::append_utf8(out, c);
    }
    return out;
}

CommandResult run_powershell(const std::string& script, const RunOptions& options) {
    // The command line carries the script only in base64; this record is what a reader can follow.
    log::debug("PowerShell script: " + script);
    return run_process({"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                        encode_powershell(script)},
                       options);
}

} // namespace pi::exec
