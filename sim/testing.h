// winsim for tests: a fresh simulated printing system per test, and the tools folder.
//
//   pi::winsim::Sim sim;                 // own state folder, WINSIM_STATE set for this process
//   sim.add_fault({.tool = "powershell", .operation = "add-printer", .exit_code = 5});
//   ... run the code under test ...
//   EXPECT_TRUE(sim.state().find_printer("Office"));
//   EXPECT_EQ(sim.calls().size(), 3u);
//
// Natively the tools folder (links named powershell.exe, pnputil.exe, rundll32.exe, reg.exe,
// echo-args and child) is put first on PATH while a Sim lives. Under Wine the runner starts the
// tools from the system folder, where the test prefix has winsim installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/state.h"

namespace pi::winsim {

// The folder of links (natively) or copies (Windows) of winsim under the tools' names.
std::filesystem::path tools_dir();
// One of them by personality: "echo-args", "child", "reg", ... (".exe" added on Windows).
std::filesystem::path tool(const std::string& personality);

class Sim {
  public:
    Sim();
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    State state() const;
    void set_state(const State& state) const;
    std::vector<Fault> faults() const;
    void add_fault(const Fault& fault) const;
    // Every call made to a tool since the Sim was made, in order.
    std::vector<Call> calls() const;
    // The calls of one operation ("printer-exists", "add-driver", "import", ...).
    std::vector<Call> calls(const std::string& operation) const;
    // How each tool was started, in order.
    std::vector<Start> starts() const;

  private:
    std::filesystem::path dir_;
    std::optional<std::string> old_state_, old_path_;
};

// Sets or (nullopt) removes an environment variable of this process, inherited by children.
void set_env(const std::string& name, const std::optional<std::string>& value);

} // namespace pi::winsim
