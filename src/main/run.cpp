#include "main/run.h"

#include <exception>

#include "catalogue/catalogue.h"
#include "exec/child_environment.h"
#include "folders/workspace.h"
#include "log/log.h"
#include "os/os.h"

namespace pi::main {

RunPlaces real_run_places() {
    return {folders::real_folder_system(), folders::resource_path("mx_driver.zip")};
}

int run_elevated(const RunPlaces& places) {
    auto [app_dir, log_file_path] = folders::setup_logging(places.folders);
    folders::create_support_dir(app_dir, places.folders);
    auto [temp_dir, temp_dir_hold] =
        folders::create_workspace(folders::create_temp_root(app_dir, places.folders));
    exec::set_tools_temp_folder(temp_dir);
    try {
        catalogue::prepare_drivers(temp_dir, places.driver_zip);
    } catch (...) {
        auto failure = std::current_exception();
        log::error_with_details("Error preparing drivers: " + log::message_of(failure), failure);
    }
    exec::set_tools_temp_folder({});
    folders::cleanup(temp_dir, std::move(temp_dir_hold));
    return 0;
}

} // namespace pi::main
