// The support file: a ZIP archive of diagnostic texts, the log, the generated registry files
// and the packaged resources, for sending to whoever looks after the installer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "exec/runner.h"
#include "os/os.h"

namespace pi::support {

// What the window holds at the time of the export.
struct SupportInputs {
    std::string install_summary; // last_install_summary, several lines joined by LF
    std::filesystem::path log_file_path;
    std::string driver_dir; // empty until driver preparation has chosen one
    std::size_t model_count = 0;
    std::string protocol;           // protocol_var as stored
    std::string printer_name_field; // the three entries' texts, untrimmed
    std::string host_field;
    std::string queue_field;
    std::filesystem::path app_dir;
    std::filesystem::path temp_dir;
    os::LocalTime created{};
};

// What environment.txt reports about the machine and the running program.
struct EnvironmentFacts {
    std::string computer_name;
    std::string user_name;
    std::string os;
    std::string machine;
    std::string processor;
    std::string runtime; // "C++ runtime: ..." line
    std::string executable;
    std::string unpack_dir; // empty: the program is not unpacked from a package for the run
    bool admin = false;
};

// Asks the operating system, now (the admin test is made at the time of the export).
EnvironmentFacts current_environment();

// The compiler and standard library the program was built with, e.g.
// "C++ runtime: GCC 12.2.0, libstdc++ 20220819".
std::string runtime_line();

// "YYYY-MM-DDTHH:MM:SS" with ".ffffff" when the microseconds are not zero.
std::string iso_local_time(const os::LocalTime& t);

// The texts, lines joined by LF; the files get CR LF (write_text_file).
std::string summary_text(const SupportInputs& inputs);
std::string environment_text(const EnvironmentFacts& facts, const SupportInputs& inputs);

using PowerShellRunner = std::function<exec::CommandResult(const std::string&, const exec::RunOptions&)>;

// The four sections (spooler, printers, drivers, ports), each script run with a 60-second
// limit and no exit-code check. A script that cannot be run is reported inside its section.
std::string collect_printer_snapshot(const PowerShellRunner& run_powershell);

// UTF-8 without a byte-order mark, every LF written as CR LF. Throws filesystem_error.
void write_text_file(const std::filesystem::path& file, const std::string& text);

// What the export takes from the system; tests replace parts of it.
struct BundleSystem {
    PowerShellRunner run_powershell;
    std::function<EnvironmentFacts()> environment;
    std::function<std::filesystem::path()> temp_folder; // where the scratch folder goes: the workspace
};
BundleSystem real_bundle_system();

// Writes the archive at `destination` (its folder created, an existing file replaced once the
// archive is complete; after a failure it is as it was) and returns `destination`. The scratch
// folder velmor_support_file_* (made and held in system.temp_folder(), removed without following
// a link) is gone afterwards, whether the export succeeded or threw.
std::filesystem::path create_support_bundle(const std::filesystem::path& destination,
                                            const SupportInputs& inputs,
                                            const std::filesystem::path& resource_dir,
                                            const BundleSystem& system = real_bundle_system());

} // namespace pi::support
