// One call of a winsim tool: the state it works on, the fault plan, and its output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/state.h"

namespace pi::winsim {

// Text as the tools write it: UTF-8 in, the ANSI code page out ('?' for what it lacks), each
// LF written as CR LF.
std::string to_console(std::string_view utf8);
void out(std::string_view utf8);
void err(std::string_view utf8);

class Session {
  public:
    explicit Session(std::string tool);

    State& state() { return state_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Counts and logs the call and saves that at once (a call ended from outside still counts);
    // then carries out the matching fault's sleep, grandchild and texts. The caller judges the
    // rest of the fault.
    std::optional<Fault> begin(const std::string& operation, const std::vector<std::string>& values);

    void save();

  private:
    std::string tool_;
    std::filesystem::path dir_;
    State state_;
    std::vector<Fault> faults_;
};

// The exit code that a fault replacing the operation gives.
inline std::uint32_t fault_exit(const Fault& f) { return f.exit_code.value_or(0); }

} // namespace pi::winsim
