// The process-wide log: one file per start, every record written whole and flushed.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pi::log {

enum class Level { debug, info, warning, error };

// Closes any earlier output and appends to `file` from now on (created when missing).
// Throws std::filesystem::filesystem_error carrying the system's reason (a missing folder, a
// refused access) when the file cannot be opened; the earlier output then stays open.
void open(const std::filesystem::path& file);
// Closes the output (tests only; the program keeps it open until it ends).
void close();

// Writes one record: "YYYY-MM-DD HH:MM:SS,mmm LEVEL: message", in the ANSI code page with
// backslash escapes for what it lacks and for control characters (C0 but LF, DEL, C1), line
// breaks (LF) as os::line_end(). Never throws: a
// failed write is reported on stderr and the record is lost. Without an open output the
// record is dropped.
void write(Level level, std::string_view message);
// The same with the message in two parts, `head` then `tail`: a large text is written from
// where it lies, without being joined to its label first.
void write(Level level, std::string_view head, std::string_view tail);

inline void debug(std::string_view m) { write(Level::debug, m); }
inline void info(std::string_view m) { write(Level::info, m); }
inline void warning(std::string_view m) { write(Level::warning, m); }
inline void error(std::string_view m) { write(Level::error, m); }

// An ERROR record followed by the failure's details (causes first).
void error_with_details(std::string_view message, std::exception_ptr failure);

// The failure's description: for each failure in the chain, innermost cause first, its type
// name and message.
std::string describe_failure(std::exception_ptr failure);
// The message text of a failure (what()), or "unknown failure".
std::string message_of(std::exception_ptr failure);

// `text` with each LF written as \x0a, the form the log gives every other control: for values
// that must stay on their record's line.
std::string on_one_line(std::string_view text);

// The escaping rule of the log: characters outside the ANSI code page and control characters
// other than LF become \xNN, \uNNNN or \UNNNNNNNN (lower-case hex).
std::string to_log_encoding(std::string_view utf8);

// An ANSI code page: its number and its bytes for one code point (nullopt where it has none).
// The log writes in the system's; the form above can be checked in others, such as the UTF-8
// code page that Windows can be set to, where C1 controls have bytes of their own.
struct CodePage {
    unsigned id;
    std::optional<std::string> (*encode)(char32_t);
};
const CodePage& system_code_page();
std::string to_log_encoding(std::string_view utf8, const CodePage& page);

} // namespace pi::log
