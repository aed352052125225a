// The "Export Support File" command: the save dialog, the archive and what the user is told.
#include <exception>

#include "folders/folders.h"
#include "log/log.h"
#include "os/os.h"
#include "support/support_file.h"
#include "ui/app.h"

namespace fs = std::filesystem;

namespace pi::ui {

std::string PrinterInstallerApp::collect_printer_snapshot() {
    return support::collect_printer_snapshot(support_system.run_powershell);
}

fs::path PrinterInstallerApp::_create_support_bundle(const fs::path& destination) {
    support::SupportInputs in;
    in.install_summary = last_install_summary;
    in.log_file_path = log_file_path;
    in.driver_dir = driver_dir;
    in.model_count = all_models.size();
    in.protocol = protocol_var;
    in.printer_name_field = root.text(Control::name_entry);
    in.host_field = root.text(Control::ip_entry);
    in.queue_field = root.text(Control::queue_entry);
    in.app_dir = app_dir;
    in.temp_dir = temp_dir;
    in.created = os::local_time_now();
    // The scratch folder goes inside the held workspace.
    support::BundleSystem bundle = support_system;
    bundle.temp_folder = [dir = temp_dir] { return dir; };
    fs::path resources = system.resource_path("mx_driver.zip").parent_path();
    return support::create_support_bundle(destination, in, resources, bundle);
}

void PrinterInstallerApp::export_support_bundle() {
    try {
        SaveFileRequest request;
        request.title = "Save Support Bundle";
        request.default_extension = ".zip";
        request.file_type_name = "ZIP files";
        request.file_type_pattern = "*.zip";
        request.initial_folder = support_dir;
        request.initial_file_name =
            "printer_support_files_" + folders::file_timestamp(os::local_time_now()) + ".zip";
        std::optional<fs::path> chosen = root.save_file_dialog(request);
        if (!chosen) return;

        set_status("Creating support file...");
        root.redraw_now();
        fs::path saved = _create_support_bundle(*chosen);
        std::string shown = os::utf8(fs::path(saved).make_preferred());
        set_status("Support file saved: " + shown);
        show_message("Support file exported successfully.\n\n" + shown);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        std::string exc = log::message_of(failure);
        log::error_with_details("Failed to export support file: " + exc, failure);
        show_error("Failed to export support file:\n" + exc + "\n\nLog: " + os::utf8(log_file_path));
    }
}

} // namespace pi::ui
