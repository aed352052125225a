// Test children. echo-args reports what it received; child follows the commands in its
// arguments, in order:
//   out TEXT | err TEXT         the text in the ANSI code page, line ends as given
//   out-hex HEX | err-hex HEX   raw bytes
//   fill N M                    N bytes to standard output and M to standard error, interleaved
//   sleep SECONDS               (fractions allowed)
//   grandchild N COMMANDS...    start a grandchild that holds both pipes and follows the next N
//                               arguments as its own commands; does not wait for it
//   lock PATH                   take an exclusive lock on PATH, held until the process ends
//   wait-locked PATH            wait until another process holds the lock on PATH
//   touch PATH                  create an empty file
//   stdin                       "stdin: yes" or "stdin: no" on standard output
//   exit CODE                   end now with that 32-bit exit code (default 0 at the end)
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "os/os.h"
#include "sim/platform.h"
#include "sim/session.h"
#include "sim/tools.h"

namespace pi::winsim {

namespace {

std::string to_hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::string from_hex(const std::string& hex) {
    if (hex.size() % 2) throw std::runtime_error("odd hex length");
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ansi(const std::string& utf8) {
    std::string s = to_console(utf8);
    // to_console writes LF as CR LF; here line ends go out as given.
    std::string raw;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        raw += s[i];
    }
    return raw;
}

// The fill pattern: 64-byte lines, so that the two streams can be checked byte for byte.
void fill(std::size_t out_bytes, std::size_t err_bytes) {
    static const std::string line = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\n";
    std::string chunk;
    while (chunk.size() < 16384)
        chunk += line;
    while (out_bytes || err_bytes) {
        std::size_t o = std::min(out_bytes, chunk.size()), e = std::min(err_bytes, chunk.size());
        if (o) write_stdout(std::string_view(chunk).substr(0, o));
        if (e) write_stderr(std::string_view(chunk).substr(0, e));
        out_bytes -= o;
        err_bytes -= e;
    }
}

} // namespace

std::uint32_t echo_args_main(const Args& args) {
    std::string s = "cmdline " + to_hex(raw_command_line()) + "\n";
    for (std::size_t i = 1; i < args.size(); ++i)
        s += "arg " + to_hex(args[i]) + "\n";
    write_stdout(s);
    return 0;
}

std::uint32_t child_main(const Args& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& c = args[i];
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::runtime_error("child: " + c + " needs a value");
            return args[++i];
        };
        if (c == "out")
            write_stdout(ansi(next()));
        else if (c == "err")
            write_stderr(ansi(next()));
        else if (c == "out-hex")
            write_stdout(from_hex(next()));
        else if (c == "err-hex")
            write_stderr(from_hex(next()));
        else if (c == "fill") {
            std::size_t o = std::stoull(next());
            fill(o, std::stoull(next()));
        } else if (c == "sleep")
            std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(next())));
        else if (c == "grandchild") {
            std::size_t n = std::stoul(next());
            if (n > args.size() - i - 1)
                throw std::runtime_error("child: grandchild needs " + std::to_string(n));
            start_pipe_holder(
                std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                         args.begin() + static_cast<std::ptrdiff_t>(i + 1 + n)));
            i += n;
        } else if (c == "lock")
            hold_lock(os::u8path(next()));
        else if (c == "wait-locked") {
            auto path = os::u8path(next());
            while (!is_locked(path))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (c == "touch")
            std::ofstream(os::u8path(next()), std::ios::binary);
        else if (c == "stdin")
            write_stdout(has_stdin() ? "stdin: yes\n" : "stdin: no\n");
        else if (c == "exit")
            return static_cast<std::uint32_t>(std::stoull(next()));
        else
            throw std::runtime_error("child: unknown command " + c);
    }
    return 0;
}

} // namespace pi::winsim
