#include "log/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "log/type_name.h"
#include "os/os.h"
#include "text/byte_scan.h"
#include "text/cp1252.h"
#include "text/text.h"

namespace pi::log {

namespace {

struct Output {
    std::mutex mutex;
    std::atomic<bool> open{false};
    std::unique_ptr<std::ofstream> file;
};

Output& output() {
    static Output o;
    return o;
}

const char* level_name(Level level) {
    switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warning: return "WARNING";
    case Level::error: return "ERROR";
    }
    return "INFO";
}

std::string timestamp() { return os::format_time(os::local_time_now(), "%Y-%m-%d %H:%M:%S,%3"); }

void append_hex(std::string& out, char32_t v, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out += hex[(v >> (4 * i)) & 0xF];
}

void append_escape(std::string& out, char32_t c) {
    if (c <= 0xFF) {
        out += "\\x";
        append_hex(out, c, 2);
    } else if (c <= 0xFFFF) {
        out += "\\u";
        append_hex(out, c, 4);
    } else {
        out += "\\U";
        append_hex(out, c, 8);
    }
}

// Encodes `utf8` piece by piece, in order: long plain runs straight from `utf8`, everything else
// gathered in `buf`, which `emit` is given whenever it has grown large (and which the caller
// hands on at the end). A large output is thus never copied whole.
template <class Emit>
void encode(std::string_view utf8, std::string& buf, Emit&& emit, const CodePage& page = system_code_page()) {
    constexpr std::size_t direct = 4096, gathered = 64 * 1024;
    const std::string_view nl = os::line_end();
    const bool lf_is_plain = nl == "\n";
    // Code page 1252 by our own table: the system's conversion hands the five undefined bytes
    // back for U+0081, U+008D, U+008F, U+0090 and U+009D instead of refusing them.
    const bool cp1252 = page.id == 1252;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t end = text::find_stop(utf8, i, text::control_or_non_ascii);
        // Where a line break is written as LF, the run goes on through it.
        while (lf_is_plain && end < utf8.size() && utf8[end] == '\n')
            end = text::find_stop(utf8, end + 1, text::control_or_non_ascii);
        if (end - i >= direct) {
            if (!buf.empty()) emit(std::string_view(buf)), buf.clear();
            emit(utf8.substr(i, end - i));
        } else {
            buf.append(utf8.data() + i, end - i);
        }
        i = end;
        if (buf.size() >= gathered) emit(std::string_view(buf)), buf.clear();
        if (i == utf8.size()) break;
        if (utf8[i] == '\n') {
            buf += nl;
            ++i;
            continue;
        }
        char32_t c = text::next_code_point_or_replacement(utf8, i);
        // Controls are escaped like characters the code page lacks: written raw, a CR, an escape
        // sequence or a backspace from a package could move a viewer's cursor and make text look
        // like a record of its own, and a character that changes the direction of text could
        // make it read backwards.
        if (text::is_control(c) || text::is_bidi_control(c)) {
            append_escape(buf, c);
        } else if (cp1252) {
            if (auto b = cp1252::encode(c))
                buf += static_cast<char>(*b);
            else
                append_escape(buf, c);
        } else if (auto bytes = page.encode(c)) {
            buf += *bytes;
        } else {
            append_escape(buf, c);
        }
    }
}

} // namespace

const CodePage& system_code_page() {
    static const CodePage page{os::ansi_code_page(), os::encode_ansi};
    return page;
}

std::string to_log_encoding(std::string_view utf8, const CodePage& page) {
    std::string out, buf;
    out.reserve(utf8.size() + 8);
    encode(
        utf8, buf, [&](std::string_view piece) { out += piece; }, page);
    out += buf;
    return out;
}

std::string to_log_encoding(std::string_view utf8) { return to_log_encoding(utf8, system_code_page()); }

std::string on_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0;;) {
        std::size_t lf = text::find_stop(text, i, {.also = '\n'});
        out.append(text, i, lf - i);
        if (lf == text.size()) return out;
        out += "\\x0a";
        i = lf + 1;
    }
}

void open(const std::filesystem::path& file) {
    // The stream opens the file with the C library, which leaves the system's reason in errno.
    errno = 0;
    auto stream = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::app | std::ios::binary);
    if (!*stream) {
        const int reason = errno;
        throw std::filesystem::filesystem_error("Cannot open log file", file,
                                                reason ? std::error_code(reason, std::generic_category())
                                                       : std::make_error_code(std::errc::io_error));
    }
    std::lock_guard lock(output().mutex);
    output().file = std::move(stream);
    output().open = true;
}

void close() {
    std::lock_guard lock(output().mutex);
    output().open = false;
    output().file.reset();
}

void write(Level level, std::string_view message) { write(level, message, {}); }

void write(Level level, std::string_view head, std::string_view tail) {
    if (!output().open) return; // nothing to format for
    try {
        std::string buf = timestamp();
        buf.reserve(std::min<std::size_t>(head.size() + tail.size() + 64, 80 * 1024));
        buf += ' ';
        buf += level_name(level);
        buf += ": ";
        std::lock_guard lock(output().mutex);
        auto& f = output().file;
        if (!f) return;
        auto emit = [&](std::string_view piece) {
            f->write(piece.data(), static_cast<std::streamsize>(piece.size()));
        };
        encode(head, buf, emit);
        encode(tail, buf, emit);
        buf += os::line_end();
        emit(buf);
        f->flush();
        if (!*f) {
            f->clear();
            std::fputs("Logging error: a log record could not be written\n", stderr);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Logging error: %s\n", e.what());
    }
}

namespace {

void collect(const std::exception_ptr& p, std::vector<std::string>& lines) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            collect(std::current_exception(), lines);
            lines.push_back("The above failure caused:");
        }
        lines.push_back(type_name(typeid(e)) + ": " + e.what());
    } catch (...) {
        lines.push_back("unknown failure");
    }
}

} // namespace

std::string describe_failure(std::exception_ptr failure) {
    if (!failure) return "";
    std::vector<std::string> lines;
    collect(failure, lines);
    std::string out = "Failure details:";
    for (auto& l : lines)
        out += "\n  " + l;
    return out;
}

std::string message_of(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown failure";
}

void error_with_details(std::string_view message, std::exception_ptr failure) {
    std::string m(message);
    if (failure) m += "\n" + describe_failure(failure);
    write(Level::error, m);
}

} // namespace pi::log
