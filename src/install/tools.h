// What the installation needs from the world around it: the runner, the staging tool, the
// architecture tag and the clock. The real ones by default; tests hand in their own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "exec/runner.h"

namespace pi::install {

struct Tools {
    std::function<exec::CommandResult(const std::vector<std::string>&, const exec::RunOptions&)> run_process;
    std::function<exec::CommandResult(const std::string&, const exec::RunOptions&)> run_powershell;
    // Starts a tool outside the runner: no time limit, no log line, CREATE_NO_WINDOW as the runner; returns
    // the exit code and both streams decoded as the runner decodes them.
    std::function<exec::CommandResult(const std::vector<std::string>&)> run_unlogged;
    std::function<std::string()> architecture;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> sleep_for;
};

Tools real_tools();

// Time limits in whole seconds. The defaults are the program's; tests shrink them.
struct Timeouts {
    int command = 60;           // every PowerShell script, set_raw_only and each reg.exe import
    int printui_register = 180; // the PrintUI fallback registration
    int printer_reappear = 45;  // the wait for the printer after the spooler restart
};

} // namespace pi::install
