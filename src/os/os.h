// The process and the machine. Environment, known folders, the executable and its arguments,
// elevation and the console, message boxes, the ANSI code page, the time: with fs.h, files.h and
// holds.h the seam to the operating system, through which everything the core needs from Windows
// (or, for the tests, from POSIX) goes. Text is UTF-8 throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pi::os {

// True in the Windows build.
bool is_windows();

// Processors this process may run on (its affinity mask), at least 1; unlike
// std::thread::hardware_concurrency it honours taskset and job limits.
unsigned usable_cores();

// Environment variables; names are matched without regard to case, as Windows does.
// An unset variable is nullopt; a variable set to the empty text is "".
std::optional<std::string> get_env(std::string_view name);

// The current user's folder for temporary files (GetTempPathW; TMPDIR or /tmp on POSIX).
std::filesystem::path temp_folder();

// `length` lower-case letters, digits and underscores from the system's random source: the
// part of a new file or folder name that others cannot guess.
std::string random_name(std::size_t length);

// The full path of the running executable.
std::filesystem::path executable_path();

// The machine's folder for application data of all users, as the system names it
// (SHGetKnownFolderPath on Windows, not the environment); nullopt where the system names none.
std::optional<std::filesystem::path> program_data_folder();

// Local time, split into its fields.
struct LocalTime {
    int year, month, day, hour, minute, second, microsecond;
};
LocalTime local_time_now();
// `t` by a pattern of strftime's fields %Y %m %d %H %M %S, with %3 for the milliseconds and %6 for
// the microseconds; every other character stands for itself.
std::string format_time(const LocalTime& t, std::string_view pattern);

// The system's ANSI code page (GetACP on Windows; 1252 on POSIX, so the same rules are
// exercised by the native tests).
unsigned ansi_code_page();

// Encodes one code point in the ANSI code page, or nullopt when the code page lacks it.
std::optional<std::string> encode_ansi(char32_t cp);

// Decodes bytes in the ANSI code page into UTF-8. Bytes the code page leaves undefined
// become U+FFFD.
std::string decode_ansi(std::string_view bytes);

// The line end written to text files of our own: CR LF on Windows, LF elsewhere.
const char* line_end();

// The operating system's descriptions, as used by the architecture test and the
// support file, from the system itself, never from the environment. Empty when the system does
// not say.
std::string machine_type(); // e.g. "AMD64", "ARM64", "x86"
// On Windows the record of the first processor below HKLM\HARDWARE\DESCRIPTION\System, its
// identifier and maker as PROCESSOR_IDENTIFIER holds them.
std::string processor_description(); // e.g. "Intel64 Family 6 Model 85 Stepping 7, GenuineIntel"
std::string os_description();        // name, release, version and service pack on one line

// Elevation and the console (Windows shell calls; the POSIX side answers "not elevated").
bool is_user_an_admin();
void hide_console_window();
void shell_execute_runas(const std::filesystem::path& exe, const std::string& parameters);
// argv as the process received it, UTF-8: read from the system once, on the first call.
std::string command_line_argument(int index);
int command_line_argument_count();
// The whole of argv, read from the system at each call.
std::vector<std::string> read_command_line();

// Shows the folder in the file manager. Throws std::system_error on failure.
void open_folder(const std::filesystem::path& dir);

// A modal information box with one OK button, shown at once, without an owner window.
void show_info_box_now(const std::string& title, const std::string& text);
// The same as an error box (on POSIX nothing: a program there reports on stderr).
void show_error_box_now(const std::string& title, const std::string& text);

// UTF-8 paths: never std::string <-> path directly (the ANSI code page on Windows).
inline std::filesystem::path u8path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

} // namespace pi::os
