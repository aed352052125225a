// "Install Printer": the request on the window thread, the installation on a worker, and the
// finish back on the window thread.
#include <thread>

#include "install/sequence.h"
#include "log/log.h"
#include "os/os.h"
#include "text/text.h"
#include "ui/app.h"

namespace pi::ui {

namespace {

std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

std::thread start_worker_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::optional<std::string> PrinterInstallerApp::validate_inputs(const std::string& printer_name,
                                                                const std::string& host,
                                                                const std::string& queue_name,
                                                                const std::string& protocol) const {
    auto refusal = install::validate_inputs(printer_name, host, queue_name, protocol);
    if (!refusal) return std::nullopt;
    return refusal->message;
}

void PrinterInstallerApp::install_printer() {
    if (install_in_progress) return;
    if (!models_ready) return show_error("Drivers are still loading. Please wait.");
    if (all_models.empty()) return show_error("No printer models found. Ensure the driver file is present.");
    auto selected = root.selection();
    auto items = root.items();
    if (!selected || *selected >= items.size())
        return show_refusal("Please select a printer model from the list.", Control::model_listbox);
    const std::string model = items[*selected];
    auto found = model_to_inf.find(model);
    const std::string inf_path = found == model_to_inf.end() ? "" : found->second;
    std::error_code ec;
    if (inf_path.empty() || !std::filesystem::exists(os::u8path(inf_path), ec))
        return show_refusal("The selected model does not have a valid INF path.", Control::model_listbox);

    const std::string printer_name = text::trim(root.text(Control::name_entry));
    const std::string host = text::trim(root.text(Control::ip_entry));
    const std::string queue_name = text::trim(root.text(Control::queue_entry));
    const std::string protocol = ascii_upper(text::trim(protocol_var));
    if (auto refusal = install::validate_inputs(printer_name, host, queue_name, protocol)) {
        const Control entry[] = {Control::name_entry, Control::ip_entry, Control::queue_entry};
        return show_refusal(refusal->message, entry[static_cast<int>(refusal->input)]);
    }

    const install::InstallJob job{printer_name, host,  host,     protocol == "LPR" ? queue_name : "",
                                  protocol,     model, inf_path, open_properties_var};
    last_install_summary = install::pending_summary(job);
    install_in_progress = true;
    start_busy("Installing printer...");
    try {
        // The last installation's worker has queued its finish, which has run: it is ending.
        if (install_worker_.joinable()) install_worker_.join();
        install_worker_ = start_install_worker([this, job] { _run_installation(job); });
    } catch (...) {
        // No worker: fail the installation here, the way a worker would have.
        auto failure = std::current_exception();
        auto exc = log::message_of(failure);
        auto log_path = os::utf8(log_file_path);
        log::error_with_details("Installation failed: " + exc, failure);
        last_install_summary = install::failed_summary(job, exc, log_path);
        _finish_installation(false, install::failure_message(exc, log_path));
    }
}

void PrinterInstallerApp::_run_installation(const install::InstallJob& job) {
    auto outcome = install::run_installation(
        job, temp_dir, os::utf8(log_file_path), [this](const std::string& message) { ui_status(message); },
        install_tools, install_limits);
    last_install_summary = outcome.summary;
    root.post([this, success = outcome.success, message = outcome.message] {
        _finish_installation(success, message);
    });
}

void PrinterInstallerApp::_finish_installation(bool success, const std::string& message) {
    install_in_progress = false;
    const auto log_path = os::utf8(log_file_path);
    // Disabling the inputs took the focus away: after a success the form starts over; after a
    // failure "Install Printer" has it, to try again once the cause is mended.
    if (success) {
        reset_fields(false);
        stop_busy("Completed. Log: " + log_path);
        root.focus(Control::name_entry);
        show_message(message);
    } else {
        stop_busy("Failed. See log: " + log_path);
        root.focus(Control::install_button);
        show_error(message);
    }
}

} // namespace pi::ui
