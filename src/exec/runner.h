// Running operating-system tools: captured output, time limits, exit-code checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pi::exec {

// What a finished child left: its exit code as Windows reports it (unsigned 32-bit) and its
// two output streams, decoded from the ANSI code page with every CR LF and lone CR as LF.
struct CommandResult {
    std::uint32_t exit_code = 0;
    std::string stdout_text;
    std::string stderr_text;
};

struct RunOptions {
    int timeout = 60; // whole seconds, counted from the start
    bool check = true;
    std::vector<std::uint32_t> ok_returncodes{0};
};

// Runs one tool to its end and returns what it wrote. It starts args[0] (a bare tool name is
// looked up in the Windows system folder on Windows) with the command line quoted by the
// Microsoft C run-time rules, CREATE_NO_WINDOW, both pipes read to their end. Logs "Running
// process: ..." and the output at DEBUG.
// Throws InstallError for an exit code outside ok_returncodes while check is on,
// CommandTimeout when the limit passes (the child's tree is ended first), and
// std::system_error when the program cannot be started.
CommandResult run_process(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs the script in a new Windows PowerShell: powershell.exe -NoProfile -ExecutionPolicy
// Bypass -EncodedCommand <encode_powershell(script)>.
CommandResult run_powershell(const std::string& script, const RunOptions& options = {});

// Base64 of the script's UTF-16LE code units, no byte-order mark.
std::string encode_powershell(std::string_view script);

// Doubles each of the five single quotation marks that Windows PowerShell accepts; the caller
// puts the result between two ASCII apostrophes.
std::string ps_single_quote(std::string_view value);

} // namespace pi::exec
