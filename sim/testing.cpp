#include "sim/testing.h"

#include <random>

#include "exec/child_environment.h"
#include "os/os.h"

namespace pi::winsim {

namespace fs = std::filesystem;

fs::path tool(const std::string& personality) {
    std::string name = personality;
    if (os::is_windows() && name.find('.') == std::string::npos) name += ".exe";
    return tools_dir() / os::u8path(name);
}

Sim::Sim() {
    std::random_device rd;
    for (;;) {
        dir_ = os::temp_folder() / ("winsim_" + std::to_string(rd()) + std::to_string(rd()));
        if (fs::create_directory(dir_)) break;
    }
    old_state_ = os::get_env("WINSIM_STATE");
    set_env("WINSIM_STATE", os::utf8(dir_));
    // The one variable of a test's own that reaches the tools.
    exec::pass_to_tools("WINSIM_STATE");
    if (!os::is_windows()) {
        old_path_ = os::get_env("PATH");
        set_env("PATH", os::utf8(tools_dir()) + (old_path_ ? ":" + *old_path_ : ""));
    }
}

Sim::~Sim() {
    set_env("WINSIM_STATE", old_state_);
    if (!os::is_windows()) set_env("PATH", old_path_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

State Sim::state() const { return load_state(dir_); }
void Sim::set_state(const State& state) const { save_state(dir_, state); }
std::vector<Fault> Sim::faults() const { return load_faults(dir_); }

void Sim::add_fault(const Fault& fault) const {
    auto all = faults();
    all.push_back(fault);
    save_faults(dir_, all);
}

std::vector<Call> Sim::calls() const { return read_calls(dir_); }
std::vector<Start> Sim::starts() const { return read_starts(dir_); }

std::vector<Call> Sim::calls(const std::string& operation) const {
    std::vector<Call> out;
    for (auto& c : calls())
        if (c.operation == operation) out.push_back(c);
    return out;
}

} // namespace pi::winsim
