// The fault plan: "faults.txt" in the state folder, one fault a line, each a tab-separated list
// of key=value fields (values escaped as in the state file). A fault applies to the calls of
// one operation of one tool, or only to its nth call.
//
//   tool=powershell  operation=add-printer  nth=2  exit=5  stderr=Access is denied.
//
// Keys: tool, operation, nth (1-based; absent: every call), exit (exit code; the operation is
// not carried out), skip (1: not carried out, exit 0 unless exit says otherwise), stdout and
// stderr (text written; when the operation is carried out, before its own output), sleep
// (seconds, before anything else), grandchild (seconds a started grandchild holds the pipes),
// spooler_polls (restart-spooler: status reads that still find the service starting; -1 never
// running again), hide (restart-spooler: presence queries that miss each printer afterwards),
// hide_printer (restrict hide to the printer of that name), stop_spooler (1: the spooler has
// stopped when the call begins, as after a crash between two calls), swap_in, swap_prefix and
// swap_to (another program's attempt, when the call begins, to rename the entry of swap_in whose
// name begins with swap_prefix aside and put a link to swap_to in its place; logged as the call
// "swap" with "moved" or "refused").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pi::winsim {

struct Fault {
    std::string tool{}, operation{};
    int nth = 0;
    std::optional<std::uint32_t> exit_code{};
    bool skip = false;
    std::string stdout_text{}, stderr_text{};
    int sleep_seconds = 0;
    int grandchild_seconds = 0;
    int spooler_polls = 0;
    int hide = 0;
    std::string hide_printer{};
    bool stop_spooler = false;
    std::string swap_in{}, swap_prefix{}, swap_to{};

    // The operation is not carried out; the fault's texts and exit code stand in for it.
    bool replaces_operation() const { return skip || exit_code.has_value(); }
};

std::string format_fault(const Fault& f);
Fault parse_fault(const std::string& line);

std::vector<Fault> load_faults(const std::filesystem::path& dir);
void save_faults(const std::filesystem::path& dir, const std::vector<Fault>& faults);

// The first fault for this call: `call_number` is the 1-based count of calls of the operation.
std::optional<Fault> find_fault(const std::vector<Fault>& faults, const std::string& tool,
                                const std::string& operation, int call_number);

} // namespace pi::winsim
