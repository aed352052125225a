#include "install/sequence.h"

#include "base/errors.h"
#include "install/commands.h"
#include "install/registry.h"
#include "log/log.h"

namespace pi::install {

void install_printer_job(const InstallJob& job, const std::filesystem::path& temp_dir,
                         const StatusCallback& ui_status, const Tools& tools, const Timeouts& limits) {
    const PrintingSystem ps(tools, limits);

    ui_status("Checking whether printer already exists...");
    if (ps.printer_exists(job.printer_name))
        throw InstallError("A printer named '" + job.printer_name +
                           "' already exists. Choose a different name or remove the existing printer first.");

    ui_status("Checking port...");
    if (!ps.port_exists(job.port_name)) {
        ui_status("Creating LPR port...");
        ps.create_lpr_port(job.port_name, job.host, job.queue_name);
    } else {
        log::info("Port '" + job.port_name + "' already exists; reusing it.");
    }

    ui_status("Staging printer driver...");
    ps.stage_driver(job.inf_path);

    ui_status("Verifying printer driver...");
    if (!ps.driver_exists(job.model)) {
        ui_status("Registering printer driver...");
        ps.add_printer_driver(job.model);
    }
    if (!ps.driver_exists(job.model)) {
        ui_status("Falling back to PrintUI driver registration...");
        ps.add_printer_driver_with_printui(job.model, job.inf_path);
    }
    if (!ps.driver_exists(job.model))
        throw InstallError("Driver '" + job.model + "' could not be registered.");

    ui_status("Creating printer...");
    ps.add_printer(job.printer_name, job.model, job.port_name);

    ui_status("Applying printer preferences and defaults...");
    ps.set_raw_only(job.printer_name);
    const bool imported = import_registry_templates(temp_dir, job.printer_name, tools, limits);

    ui_status("Refreshing spooler...");
    ps.restart_spooler();
    ps.wait_for_printer(job.printer_name, limits.printer_reappear);

    ui_status("Reapplying printer attributes...");
    ps.set_raw_only(job.printer_name);

    if (imported)
        ui_status("Verifying printer state...");
    else
        log::info("Registry templates were not imported; only runtime printer attributes were applied.");

    ui_status("Final verification...");
    if (!ps.printer_exists(job.printer_name))
        throw InstallError("Printer '" + job.printer_name + "' was not found after install.");
}

namespace {

std::string request_lines(const InstallJob& job) {
    return "Printer: " + job.printer_name + "\nHost: " + job.host + "\nProtocol: " + job.protocol +
           "\nQueue: " + (job.queue_name.empty() ? std::string("(not used)") : job.queue_name) +
           "\nModel: " + job.model;
}

// One line, so that a line search for any value finds the record with its time.
std::string request_record(const InstallJob& job) {
    auto value = [](const std::string& v) { return log::on_one_line(v); };
    return "Installation started: Printer: " + value(job.printer_name) + ", Host: " + value(job.host) +
           ", Protocol: " + value(job.protocol) +
           ", Queue: " + (job.queue_name.empty() ? std::string("(not used)") : value(job.queue_name)) +
           ", Model: " + value(job.model) + ", INF: " + value(job.inf_path);
}

} // namespace

std::string pending_summary(const InstallJob& job) {
    return "Pending install\n" + request_lines(job) + "\nINF: " + job.inf_path;
}

std::string completed_summary(const InstallJob& job, const std::string& log_path) {
    return "Install completed\n" + request_lines(job) + "\nLog: " + log_path;
}

std::string failed_summary(const InstallJob& job, const std::string& exc, const std::string& log_path) {
    return "Install failed\n" + request_lines(job) + "\nError: " + exc + "\nLog: " + log_path;
}

std::string success_message(const InstallJob& job) {
    return "Printer '" + job.printer_name + "' installed successfully.\n\n";
}

std::string failure_message(const std::string& exc, const std::string& log_path) {
    return "Installation failed:\n" + exc + "\n\nLog: " + log_path;
}

InstallOutcome run_installation(const InstallJob& job, const std::filesystem::path& temp_dir,
                                const std::string& log_path, const StatusCallback& ui_status,
                                const Tools& tools, const Timeouts& limits) {
    InstallOutcome outcome;
    log::info(request_record(job));
    try {
        install_printer_job(job, temp_dir, ui_status, tools, limits);
        outcome.success = true;
        outcome.summary = completed_summary(job, log_path);
        outcome.message = success_message(job);
    } catch (...) {
        auto failure = std::current_exception();
        std::string exc = log::message_of(failure);
        log::error_with_details("Installation failed: " + exc, failure);
        outcome.summary = failed_summary(job, exc, log_path);
        outcome.message = failure_message(exc, log_path);
    }
    return outcome;
}

} // namespace pi::install
