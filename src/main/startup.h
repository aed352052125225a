// Start-up before the main window: the console, the elevation gate and the relaunch, and the
// last word on failures that stop start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pi::main {

// The OS calls start-up makes; tests hand it fakes.
struct StartupSystem {
    std::function<void()> hide_console_window;
    std::function<bool()> is_user_an_admin; // may throw: that counts as not elevated
    std::function<void(const std::string& title, const std::string& text)> show_info_box;
    std::function<void(const std::filesystem::path& exe, const std::string& parameters)> shell_execute_runas;
    std::function<void(int status)> exit; // must not return
    std::function<void(const std::string& title, const std::string& text)> show_error_box;
};
StartupSystem real_startup_system();

// Whether the process runs with administrator rights; any failure of the query means no.
bool is_admin(const StartupSystem& system = real_startup_system());

// Asks for an elevated instance of the running executable with the process's own argument
// vector, whatever the answer, and ends the process with status 0.
[[noreturn]] void run_as_admin(const StartupSystem& system = real_startup_system());

// Each argument wrapped in double quotes as it stands, joined by single blanks.
std::string relaunch_parameters(const std::vector<std::string>& arguments);

// The argument vector as the process received it, the program's path first.
std::vector<std::string> command_line_arguments();

// The program's start: console, elevation gate, then `elevated`. It hides the console and passes
// the gate (a process without administrator rights says so, relaunches itself elevated and ends
// here) before it runs `elevated`. A failure that escapes
// `elevated` is described on stderr, its message shown in an error box (a windowed program has
// no console to read), and gives a non-zero status. Returns the exit status.
int start(const StartupSystem& system, const std::function<int()>& elevated);

} // namespace pi::main
