#include "main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "log/log.h"
#include "os/os.h"

namespace pi::main {

StartupSystem real_startup_system() {
    return {
        [] { os::hide_console_window(); },
        [] { return os::is_user_an_admin(); },
        [](const std::string& title, const std::string& text) { os::show_info_box_now(title, text); },
        [](const std::filesystem::path& exe, const std::string& parameters) {
            os::shell_execute_runas(exe, parameters);
        },
        [](int status) { std::exit(status); },
        [](const std::string& title, const std::string& text) { os::show_error_box_now(title, text); },
    };
}

bool is_admin(const StartupSystem& system) {
    try {
        return system.is_user_an_admin();
    } catch (...) {
        return false;
    }
}

void run_as_admin(const StartupSystem& system) {
    try {
        system.shell_execute_runas(os::executable_path(), relaunch_parameters(command_line_arguments()));
    } catch (...) {
        // A request that cannot be made ends the process like a declined one.
    }
    system.exit(0);
    std::abort(); // exit must not return
}

std::string relaunch_parameters(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) {
        if (!text.empty()) text += ' ';
        text += '"' + a + '"';
    }
    return text;
}

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> arguments;
    int count = os::command_line_argument_count();
    for (int i = 0; i < count; ++i)
        arguments.push_back(os::command_line_argument(i));
    return arguments;
}

int start(const StartupSystem& system, const std::function<int()>& elevated) {
    try {
        system.hide_console_window();
    } catch (...) {
    }
    if (!is_admin(system)) {
        system.show_info_box("Elevation Required",
                             "The installer needs administrator privileges.\nClick OK to continue.");
        run_as_admin(system);
    }
    try {
        return elevated();
    } catch (...) {
        auto failure = std::current_exception();
        std::string report = "Printer Installer could not start: " + log::message_of(failure) + "\n" +
                             log::describe_failure(failure) + "\n";
        std::fputs(report.c_str(), stderr);
        std::fflush(stderr);
        try {
            system.show_error_box("Printer Installer",
                                  "Printer Installer could not start:\n\n" + log::message_of(failure));
        } catch (...) {
        }
        return 1;
    }
}

} // namespace pi::main
