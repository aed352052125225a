#include "ui/app.h"

#include <exception>
#include <thread>

#include "exec/child_environment.h"
#include "folders/places.h"
#include "folders/workspace.h"
#include "log/log.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::ui {

namespace {

constexpr const char* TITLE = "Printer Installer";
constexpr int LOGO_WIDTH = 300;
constexpr int LOGO_HEIGHT = 100;
constexpr int PROGRESS_STEP_MS = 10;

} // namespace

PrinterInstallerApp::PrinterInstallerApp(Window& root_window, AppSystem app_system)
    : root(root_window), system(std::move(app_system)) {
    root.set_title(TITLE);
    root.set_close_handler([this] { close_app(); });
    root.set_min_size(660, 560);

    auto places = folders::open_places(system.folders);
    app_dir = places.app_dir;
    log_file_path = places.log_file;
    support_dir = places.support_dir;
    temp_dir = places.workspace.dir;
    temp_dir_hold = std::move(places.workspace.hold);
    folder_holds = std::move(places.holds);
    exec::set_tools_temp_folder(temp_dir);

    configure_styles();
    create_widgets();
    center_window(700, 600);
    set_status("Readying installer. Log file: " + os::utf8(log_file_path));

    auto icon = system.resource_path("favicon.ico");
    if (std::filesystem::exists(icon) && !root.set_icon(icon)) log::warning("Failed to set iconbitmap");

    if (!system.is_windows()) {
        show_error("This installer only supports Windows.");
        set_inputs_enabled(false);
        return;
    }
    prepare_drivers_async();
}

PrinterInstallerApp::~PrinterInstallerApp() {
    for (auto* worker : {&preparation_worker_, &install_worker_})
        if (worker->joinable()) worker->join();
}

void PrinterInstallerApp::configure_styles() { root.configure_styles(); }

void PrinterInstallerApp::center_window(int width, int height) { root.center(width, height); }

void PrinterInstallerApp::create_widgets() {
    logo = load_logo_image();
    WindowCommands commands;
    commands.install_printer = [this] {
        if (on_install) on_install();
    };
    commands.export_support_bundle = [this] {
        if (on_export) on_export();
    };
    commands.open_log_folder = [this] { open_log_folder(); };
    commands.close_app = [this] { close_app(); };
    commands.search_changed = [this] { filter_model_list(); };
    commands.protocol_selected = [this](const std::string& value) {
        protocol_var = value;
        on_protocol_changed();
    };
    commands.dpi_changed = [this] { on_dpi_changed(); };
    root.create_widgets(std::move(commands), logo);
    root.set_text(Control::queue_entry, "lp1");
    root.set_enabled(Control::install_button, false);
    on_protocol_changed();
}

std::optional<Image> PrinterInstallerApp::load_logo_image() {
    auto file = system.resource_path("BLK.jpg");
    if (!std::filesystem::exists(file)) return std::nullopt;
    try {
        logo_source = root.decode_image(file);
        return logo_at_window_scale();
    } catch (...) {
        logo_source.reset();
        log::warning("Failed to load logo image: " + log::message_of(std::current_exception()));
        return std::nullopt;
    }
}

Image PrinterInstallerApp::logo_at_window_scale() const {
    // 300 x 100 of the window's logical pixels, resampled from the source each time so that a
    // change of scale never resamples a resampled picture.
    const int dpi = root.dpi();
    return resize_lanczos(*logo_source, (LOGO_WIDTH * dpi + 48) / 96, (LOGO_HEIGHT * dpi + 48) / 96);
}

void PrinterInstallerApp::on_dpi_changed() {
    if (!logo_source) return;
    try {
        logo = logo_at_window_scale();
        root.set_logo(*logo);
    } catch (...) {
        log::warning("Failed to load logo image: " + log::message_of(std::current_exception()));
    }
}

void PrinterInstallerApp::on_protocol_changed() {
    root.set_enabled(Control::queue_entry, protocol_var == "LPR" && inputs_enabled_);
}

void PrinterInstallerApp::set_status(const std::string& message) {
    log::info(message);
    status_var = message;
    root.set_status_text(message);
}

void PrinterInstallerApp::set_inputs_enabled(bool enabled) {
    inputs_enabled_ = enabled;
    for (auto control : {Control::name_entry, Control::ip_entry, Control::search_entry,
                         Control::model_listbox, Control::bundle_button})
        root.set_enabled(control, enabled);
    root.set_enabled(Control::log_button, true);
    root.set_enabled(Control::queue_entry, enabled && protocol_var == "LPR");
    root.set_enabled(Control::install_button, enabled && models_ready);
}

void PrinterInstallerApp::show_message(const std::string& message) {
    root.post([this, message] { root.message_box(BoxKind::info, TITLE, message); });
}

void PrinterInstallerApp::show_error(const std::string& message) {
    root.post([this, message] { root.message_box(BoxKind::error, TITLE, message); });
}

void PrinterInstallerApp::show_refusal(const std::string& message, std::optional<Control> field) {
    root.post([this, message, field] {
        root.message_box(BoxKind::error, TITLE, message);
        if (field) root.focus(*field);
    });
}

void PrinterInstallerApp::ui_status(const std::string& message) {
    log::info(message);
    root.post([this, message] { _set_status_and_progress(message); });
}

void PrinterInstallerApp::_set_status_and_progress(const std::string& message) {
    status_var = message;
    root.set_status_text(message);
}

void PrinterInstallerApp::start_busy(const std::string& message, bool disable_inputs) {
    set_status(message);
    root.start_progress(PROGRESS_STEP_MS);
    root.set_busy(true);
    if (disable_inputs) set_inputs_enabled(false);
}

void PrinterInstallerApp::stop_busy(const std::string& message, bool enable_inputs) {
    root.stop_progress();
    root.set_busy(false);
    set_status(message);
    if (enable_inputs) set_inputs_enabled(!install_in_progress && !loading_drivers);
}

void PrinterInstallerApp::prepare_drivers_async() {
    if (loading_drivers) return;
    loading_drivers = true;
    start_busy("Preparing drivers...");
    if (preparation_worker_.joinable()) preparation_worker_.join();
    preparation_worker_ = std::thread([this] { _prepare_drivers_worker(); });
}

void PrinterInstallerApp::_prepare_drivers_worker() {
    try {
        auto result = system.prepare_drivers(temp_dir);
        root.post([this, result = std::move(result)] { _on_drivers_ready(result); });
    } catch (...) {
        auto failure = std::current_exception();
        auto message = log::message_of(failure);
        log::error_with_details("Error preparing drivers: " + message, failure);
        root.post([this, message] { _on_driver_prep_failed(message); });
    }
}

void PrinterInstallerApp::_on_drivers_ready(const catalogue::DriverCatalogue& result) {
    loading_drivers = false;
    driver_dir = result.driver_dir;
    model_to_inf = result.model_to_inf;
    all_models = result.all_models;
    models_ready = true;
    update_listbox(all_models);
    stop_busy("Ready. Found " + std::to_string(all_models.size()) + " printer models.");
    root.focus(Control::name_entry);
}

void PrinterInstallerApp::_on_driver_prep_failed(const std::string& exc) {
    loading_drivers = false;
    models_ready = false;
    root.stop_progress();
    root.set_busy(false);
    auto log_path = os::utf8(log_file_path);
    set_status("Failed to prepare drivers. See log: " + log_path);
    root.set_enabled(Control::install_button, false);
    root.set_enabled(Control::bundle_button, true);
    show_error("Failed to prepare drivers:\n" + exc + "\n\nLog: " + log_path);
}

void PrinterInstallerApp::update_listbox(const std::vector<std::string>& items) { root.set_items(items); }

void PrinterInstallerApp::filter_model_list() {
    auto term = text::lower(text::trim(root.text(Control::search_entry)));
    std::vector<std::string> kept;
    for (const auto& model : all_models)
        if (text::lower(model).find(term) != std::string::npos) kept.push_back(model);
    update_listbox(kept);
}

void PrinterInstallerApp::reset_fields(bool clear_model_selection) {
    root.set_text(Control::name_entry, "");
    root.set_text(Control::ip_entry, "");
    if (protocol_var == "LPR") root.set_text(Control::queue_entry, "lp1");
    root.set_text(Control::search_entry, "");
    update_listbox(all_models);
    if (clear_model_selection) root.clear_selection();
}

void PrinterInstallerApp::open_log_folder() {
    auto folder = log_file_path.parent_path();
    try {
        if (system.is_windows())
            system.open_folder(folder);
        else
            show_message("Logs are stored in: " + os::utf8(folder));
    } catch (...) {
        log::warning("Failed to open log folder: " + log::message_of(std::current_exception()));
        show_error("Unable to open the log folder.\n\nLocation: " + os::utf8(folder));
    }
}

void PrinterInstallerApp::close_app() {
    if (install_in_progress || loading_drivers) {
        root.message_box(BoxKind::warning, "Busy",
                         "Please wait for the current operation to finish before closing the installer.");
        return;
    }
    exec::set_tools_temp_folder({});
    folders::cleanup(temp_dir, std::move(temp_dir_hold));
    root.destroy();
}

} // namespace pi::ui
