// The installation sequence: the steps of one install request in their fixed order, and the texts
// that describe its outcome.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "install/job.h"
#include "install/tools.h"

namespace pi::install {

using StatusCallback = std::function<void(const std::string&)>;

// Runs every step on the calling thread, reporting each step's status text before its work.
// Returns when the printer is installed; otherwise throws the first failure. Nothing is undone.
void install_printer_job(const InstallJob& job, const std::filesystem::path& temp_dir,
                         const StatusCallback& ui_status, const Tools& tools = real_tools(),
                         const Timeouts& limits = {});

// The three forms of the install summary.
std::string pending_summary(const InstallJob& job);
std::string completed_summary(const InstallJob& job, const std::string& log_path);
std::string failed_summary(const InstallJob& job, const std::string& exc, const std::string& log_path);

// What the user is shown at the end.
std::string success_message(const InstallJob& job);
std::string failure_message(const std::string& exc, const std::string& log_path);

// The outcome of one installation as the window gets it.
struct InstallOutcome {
    bool success = false;
    std::string message; // for the final information or error box
    std::string summary; // the completed or failed form
};

// install_printer_job with its failure caught: an ERROR record "Installation failed: ..." with the
// failure's details, and the summary and message of either outcome. Never throws.
InstallOutcome run_installation(const InstallJob& job, const std::filesystem::path& temp_dir,
                                const std::string& log_path, const StatusCallback& ui_status,
                                const Tools& tools = real_tools(), const Timeouts& limits = {});

} // namespace pi::install
