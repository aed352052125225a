// Time limits that only the call under test can overrun. A test that makes one tool hang
// shrinks the installation's limits so that it ends soon; every other call then still gets a
// limit of the program's own size, so that a slow machine cannot make a call overrun that the
// test means to succeed.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exec/runner.h"
#include "install/tools.h"

namespace pi::test {

using CallArgs = std::vector<std::string>; // a tool's argument vector as the runner starts it

inline CallArgs powershell_args(const std::string& script) {
    return {"powershell.exe", "-NoProfile",      "-ExecutionPolicy",
            "Bypass",         "-EncodedCommand", exec::encode_powershell(script)};
}

inline install::Tools limit_only(install::Tools tools, std::function<bool(const CallArgs&)> under_test) {
    auto options_for = [under_test](const CallArgs& args, exec::RunOptions o) {
        if (!under_test(args)) o.timeout = std::max(o.timeout, install::Timeouts{}.printui_register);
        return o;
    };
    tools.run_process = [run = tools.run_process, options_for](const CallArgs& args,
                                                               const exec::RunOptions& o) {
        return run(args, options_for(args, o));
    };
    tools.run_powershell = [run = tools.run_powershell, options_for](const std::string& script,
                                                                     const exec::RunOptions& o) {
        return run(script, options_for(powershell_args(script), o));
    };
    return tools;
}

// A clock that moves only when the installation sleeps: its waits take no real time, and how
// often it polls no longer depends on how long each poll takes.
inline install::Tools on_virtual_clock(install::Tools tools) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    tools.now = [now] { return *now; };
    tools.sleep_for = [now](std::chrono::steady_clock::duration d) { *now += d; };
    return tools;
}

} // namespace pi::test
