// winsim's printing system, kept as text in a state folder between calls, and the log of the
// calls made to it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pi::winsim {

struct Printer {
    std::string name, driver, port;
    bool raw_only = false;
    int hidden_queries = 0; // presence queries left that do not find it (after a spooler restart)
};

struct Port {
    std::string name, host, queue;
    int number = 515;
    bool byte_counting = false;
    std::string monitor = "LPR Port";
};

// A driver package in the driver store, with the model names its INF declares.
struct StagedInf {
    std::string inf_path, published_name;
    std::vector<std::string> models;
};

struct Driver {
    std::string name, inf_path;
    std::string environment = "Windows x64";
    int major_version = 3;
};

struct RegistryValue {
    std::string key;  // full root name: HKEY_LOCAL_MACHINE\...
    std::string name; // empty for the default value
    std::string type; // REG_SZ, REG_DWORD, REG_BINARY, ...; empty: the entry stands for the key itself
    std::string data; // as reg query shows it
};

enum class SpoolerStatus { running, stopped, start_pending };
// As Get-Service shows it: Running, Stopped, StartPending.
const char* status_name(SpoolerStatus status);

struct State {
    SpoolerStatus spooler_status = SpoolerStatus::running;
    int spooler_restarts = 0; // Restart-Service calls
    int spooler_starts = 0;   // Start-Service calls
    int pending_polls = 0;    // status reads before StartPending turns Running; -1 never
    bool fast_clock = false;  // Start-Sleep and Get-Date on a clock of their own, no real waits
    std::vector<Printer> printers;
    std::vector<Port> ports;
    std::vector<StagedInf> driver_store;
    std::vector<Driver> drivers;
    std::vector<RegistryValue> registry;
    std::map<std::string, int> call_counts; // "tool operation" -> calls so far

    // The print-management commands and PrintUI reach the printing system only through a running
    // spooler.
    bool spooler_running() const { return spooler_status == SpoolerStatus::running; }

    Printer* find_printer(const std::string& name);
    Port* find_port(const std::string& name);
    Driver* find_driver(const std::string& name);
    const StagedInf* staged_declaring(const std::string& model) const;
};

// What the print-management commands report while the spooler is not running.
inline const char* const SPOOLER_UNREACHABLE =
    "The spooler service is not reachable. Ensure the spooler service is running.";

// Names in the printing system and registry keys compare without regard to case.
bool same_name(const std::string& a, const std::string& b);

// One call as the call log records it: the tool, the operation and its values.
struct Call {
    std::string tool, operation;
    std::vector<std::string> values;
};

// The state folder: WINSIM_STATE, else "winsim-state" in the temporary folder.
std::filesystem::path state_dir();

// Throws std::runtime_error naming the line and field of a record that does not read.
State load_state(const std::filesystem::path& dir);
// Written to a temporary file and renamed over the old one.
void save_state(const std::filesystem::path& dir, const State& state);

void append_call(const std::filesystem::path& dir, const Call& call);
std::vector<Call> read_calls(const std::filesystem::path& dir);

// How a tool was started: its working folder and the variables that say where Windows
// PowerShell loads modules from (nullopt: not set).
struct Start {
    std::string tool;
    std::string folder;
    std::vector<std::string> environment; // every "NAME=value" the tool was started with
    // The value of a variable, its name compared as Windows compares it (without regard to case).
    std::optional<std::string> variable(std::string_view name) const;
};
void append_start(const std::filesystem::path& dir, const Start& start);
std::vector<Start> read_starts(const std::filesystem::path& dir);

// The file format's field escaping: backslash, tab, CR and LF as \\, \t, \r, \n.
std::string escape_field(const std::string& s);
std::string unescape_field(const std::string& s);
std::vector<std::string> split_fields(const std::string& line);
std::string join_fields(const std::vector<std::string>& fields);

// The file's bytes; empty when there is no file.
std::string read_file(const std::filesystem::path& p);
void write_file_atomically(const std::filesystem::path& p, const std::string& content);

} // namespace pi::winsim
