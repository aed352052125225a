// Tools that record every call and answer from a script of results, for tests of the
// operations' exact texts and of the sequence's order.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "install/tools.h"

namespace pi::test {

struct Call {
    enum Kind { process, powershell, unlogged } kind;
    std::vector<std::string> args; // the script alone for powershell
    exec::RunOptions options;
};

class FakeTools {
  public:
    // Decides each call's result; the default answers exit code 0 with no output.
    std::function<exec::CommandResult(const Call&)> answer = [](const Call&) {
        return exec::CommandResult{};
    };
    std::vector<Call> calls;
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::chrono::steady_clock::duration> sleeps;
    std::string architecture = "x64";

    install::Tools tools() {
        install::Tools t;
        t.run_process = [this](const std::vector<std::string>& args, const exec::RunOptions& o) {
            return record({Call::process, args, o});
        };
        t.run_powershell = [this](const std::string& script, const exec::RunOptions& o) {
            return record({Call::powershell, {script}, o});
        };
        t.run_unlogged = [this](const std::vector<std::string>& args) {
            return record({Call::unlogged, args, {}});
        };
        t.architecture = [this] { return architecture; };
        t.now = [this] { return clock; };
        t.sleep_for = [this](std::chrono::steady_clock::duration d) {
            sleeps.push_back(d);
            clock += d;
        };
        return t;
    }

  private:
    exec::CommandResult record(Call c) {
        calls.push_back(c);
        return answer(calls.back());
    }
};

} // namespace pi::test
