// The one way this program starts a child process: the command line built from an argument
// vector, standard output and standard error captured through pipes of their own, an optional
// time limit. The runner and the driver staging both start their tools through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pi::exec {

struct SpawnOptions {
    std::vector<std::string> args; // the program first; quoted by the MSVC CRT rules on Windows
    // Counted from the start; none waits as long as the child and its pipes live.
    std::optional<std::chrono::milliseconds> timeout;
    bool create_no_window = false; // CREATE_NO_WINDOW on Windows
    // Windows: a program named without a folder is started from the Windows system folder
    // (powershell.exe from its folder below it), never from the program's or the current
    // folder. args[0] keeps the name as given. POSIX: PATH is searched either way.
    bool resolve_in_system_folder = true;
};

struct SpawnResult {
    std::uint32_t exit_code = 0; // as Windows reports it; on POSIX 128 + signal for a signal
    std::string stdout_text;     // decoded from the ANSI code page, CR LF and lone CR as LF
    std::string stderr_text;
    // The limit passed first: the child's whole process tree was ended and the child waited
    // for; exit code and texts mean nothing then.
    bool timed_out = false;
};

// Starts the child, reads both pipes to their end while it runs, and waits for it. Standard
// input is the caller's own, or the null device when the caller has none. The child inherits
// only its three standard handles. Throws std::system_error with the operating system's
// message when the program cannot be started.
SpawnResult spawn_and_capture(const SpawnOptions& options);

// The path the program of a bare name is started from on Windows (resolve_in_system_folder);
// nullopt when the name holds a folder or the platform searches PATH instead.
std::optional<std::filesystem::path> system_program_path(const std::string& name);

// The raw capture of a child, before decoding.
struct RawCapture {
    std::uint32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool timed_out = false;
};
// Platform part of spawn_and_capture.
RawCapture spawn_raw(const SpawnOptions& options);

// Step 4 of a run: ANSI code page to UTF-8, line ends to LF.
std::string decode_output(std::string bytes);

} // namespace pi::exec
