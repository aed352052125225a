// POSIX side of the OS seam: enough for the core to run and be tested on Linux.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "os/os.h"
#include "os/unique.h"
#include "text/cp1252.h"
#include "text/text.h"

extern char** environ;

namespace pi::os {

void close_file(NativeFile file) noexcept { ::close(file); }

bool is_windows() { return false; }

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::optional<std::string> get_env(std::string_view name) {
    std::string want = text::ascii_lower(name);
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (text::ascii_lower(entry.substr(0, eq)) == want) return std::string(entry.substr(eq + 1));
    }
    return std::nullopt;
}

std::filesystem::path temp_folder() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

std::filesystem::path executable_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::optional<std::filesystem::path> program_data_folder() { return std::nullopt; }

LocalTime local_time_now() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &tm);
    return {tm.tm_year + 1900,           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(tv.tv_usec)};
}

unsigned ansi_code_page() { return 1252; }

std::optional<std::string> encode_ansi(char32_t cp) {
    if (auto b = cp1252::encode(cp)) return std::string(1, static_cast<char>(*b));
    return std::nullopt;
}

std::string decode_ansi(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        text::append_utf8(out, cp1252::decode(b).value_or(0xFFFD));
    return out;
}

const char* line_end() { return "\n"; }

std::string machine_type() {
    utsname u{};
    return ::uname(&u) == 0 ? u.machine : "";
}

std::string processor_description() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return text::trim(line.substr(colon + 1));
        }
    }
    return "";
}

std::string os_description() {
    utsname u{};
    if (::uname(&u) != 0) return "";
    return std::string(u.sysname) + " " + u.release + " " + u.version;
}

bool is_user_an_admin() { return false; }
void hide_console_window() {}
void shell_execute_runas(const std::filesystem::path&, const std::string&) {}

std::vector<std::string> read_command_line() {
    std::vector<std::string> a;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string s;
    while (std::getline(in, s, '\0'))
        a.push_back(s);
    return a;
}

void open_folder(const std::filesystem::path& dir) {
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "Cannot open " + utf8(dir) + " on this system");
}

void show_info_box_now(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void show_error_box_now(const std::string&, const std::string&) {}

} // namespace pi::os
