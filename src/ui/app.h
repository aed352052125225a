// PrinterInstallerApp, the window controller: owns the running program's state, builds the
// window and keeps its controls in step with the busy state and background work.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "folders/folders.h"
#include "install/job.h"
#include "install/tools.h"
#include "os/holds.h"
#include "support/support_file.h"
#include "ui/resample.h"
#include "ui/window.h"

namespace pi::ui {

// The few things the controller asks of the system; tests hand it fakes.
struct AppSystem {
    folders::FolderSystem folders;
    std::function<bool()> is_windows;
    std::function<std::filesystem::path(const std::string&)> resource_path;
    // Runs on the worker thread: unpacks the driver package into the workspace and scans it.
    std::function<catalogue::DriverCatalogue(const std::filesystem::path& temp_dir)> prepare_drivers;
    std::function<void(const std::filesystem::path&)> open_folder;
};
// `package_sha256`: the release's pin of mx_driver.zip; development and test builds have none.
AppSystem real_app_system(std::optional<std::string> package_sha256 = std::nullopt);

// Starts `body` on a new thread, which the caller keeps and joins.
std::thread start_worker_thread(std::function<void()> body);

class PrinterInstallerApp {
  public:
    // Window thread, before the event loop runs. Failures to open the log or to create the
    // folders escape.
    explicit PrinterInstallerApp(Window& root, AppSystem system = real_app_system());
    // Waits for the workers: they use the controller to the end.
    ~PrinterInstallerApp();
    PrinterInstallerApp(const PrinterInstallerApp&) = delete;
    PrinterInstallerApp& operator=(const PrinterInstallerApp&) = delete;

    // The window.
    void configure_styles();
    void center_window(int width, int height);
    void create_widgets();
    std::optional<Image> load_logo_image();
    // The window moved to a monitor of another scale: the logo is drawn anew for it.
    void on_dpi_changed();
    void on_protocol_changed();
    void set_status(const std::string& message);
    void set_inputs_enabled(bool enabled);
    void show_message(const std::string& message);
    void show_error(const std::string& message);
    // An error box about what the user entered; once it is dismissed the focus goes to `field`.
    void show_refusal(const std::string& message, std::optional<Control> field);

    // Busy state and background work.
    void ui_status(const std::string& message); // any thread
    void _set_status_and_progress(const std::string& message);
    void start_busy(const std::string& message, bool disable_inputs = true);
    void stop_busy(const std::string& message, bool enable_inputs = true);
    void prepare_drivers_async();
    void _prepare_drivers_worker();
    void _on_drivers_ready(const catalogue::DriverCatalogue& result);
    void _on_driver_prep_failed(const std::string& exc);
    void update_listbox(const std::vector<std::string>& items);
    void filter_model_list();
    void reset_fields(bool clear_model_selection = false);
    void open_log_folder();
    void close_app();

    // The support file (app_support.cpp).
    void export_support_bundle();
    std::filesystem::path _create_support_bundle(const std::filesystem::path& destination);
    std::string collect_printer_snapshot();

    // Installation (app_install.cpp).
    void install_printer();
    std::optional<std::string> validate_inputs(const std::string& printer_name, const std::string& host,
                                               const std::string& queue_name,
                                               const std::string& protocol) const;
    void _run_installation(const install::InstallJob& job);
    void _finish_installation(bool success, const std::string& message);

    // What "Install Printer" and "Export Support File" run.
    std::function<void()> on_install = [this] { install_printer(); };
    // Starts the installation's worker thread, which the controller keeps; throws when it cannot
    // (tests make it fail, or hand back no thread and run the body themselves).
    std::function<std::thread(std::function<void()>)> start_install_worker = start_worker_thread;
    // The tools an installation runs and their time limits: the program's own; tests shrink the
    // limits so that a tool overrunning one costs seconds.
    install::Tools install_tools = install::real_tools();
    install::Timeouts install_limits;
    std::function<void()> on_export = [this] { export_support_bundle(); };

    Window& root;
    std::filesystem::path app_dir;
    std::filesystem::path log_file_path;
    std::filesystem::path support_dir;
    std::filesystem::path temp_dir;
    os::EntryHold temp_dir_hold;       // keeps temp_dir in place until cleanup
    folders::FolderHolds folder_holds; // keep the folders above it in place while the program runs
    std::map<std::string, std::string> model_to_inf;
    std::vector<std::string> all_models;
    std::string driver_dir;
    bool models_ready = false;
    bool install_in_progress = false;
    bool loading_drivers = false;
    std::string last_install_summary = "No installation has been run yet.";
    std::string status_var = "Starting...";
    std::string protocol_var = "LPR";
    bool open_properties_var = true; // no widget shows or changes it
    std::optional<Image> logo;
    std::optional<Image> logo_source; // BLK.jpg as decoded, before resizing

    AppSystem system;
    // Windows PowerShell and the environment facts for the support file; its scratch folder
    // goes inside the workspace.
    support::BundleSystem support_system = support::real_bundle_system();

  private:
    Image logo_at_window_scale() const;

    // Every worker is joined, never detached: a detached thread that ends before its creator is
    // done with it can take the next thread's start down with it (the MinGW thread library's
    // records are reused), and nothing may outlive the controller it calls back.
    std::thread preparation_worker_;
    std::thread install_worker_;

    // Whether set_inputs_enabled last enabled the inputs, so that the port-type rule never
    // enables the queue entry while the others are disabled.
    bool inputs_enabled_ = true;
};

} // namespace pi::ui
