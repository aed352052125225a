// The few operating-system calls winsim makes itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pi::winsim {

// The arguments as the C run-time split them (on Windows the CRT of wmain), UTF-8.
std::vector<std::string> arguments(int argc, void* argv);
// The command line as the process received it; on POSIX the arguments joined by blanks.
std::string raw_command_line();
// This process's whole environment, one "NAME=value" a string, UTF-8, in the system's order.
std::vector<std::string> environment_entries();

void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);
[[noreturn]] void exit_process(std::uint32_t code);

// Whether the process has a standard input it could read.
bool has_stdin();

// Starts this program again as its "child" personality following `commands` (see child.cpp),
// holding this process's standard output and error; does not wait for it.
void start_pipe_holder(const std::vector<std::string>& commands);

// An exclusive lock on the file at `path` (created when missing), taken once no other process
// holds it and kept until this process ends: a test can tell whether a process still lives.
void hold_lock(const std::filesystem::path& path);
// Whether some other holder has that lock right now.
bool is_locked(const std::filesystem::path& path);

// Runs another program with this process's standard handles and waits for it; its exit code.
// `tail` is the rest of the command line after the program's name (Windows pass-through).
std::uint32_t run_and_wait(const std::filesystem::path& program, const std::string& tail);

// The command line after its first word, by the run-time's rule for the program name.
std::string command_line_tail();

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace pi::winsim
