#include "main/run.h"

#include <exception>

#include "app/workspace.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"

namespace pi::app {

RunPlaces real_run_places() { return {real_folder_system(), resource_path("mx_driver.zip")}; }

int run_elevated(const RunPlaces& places) {
    auto [app_dir, log_file_path] = setup_logging(places.folders);
    create_support_dir(app_dir, places.folders);
    auto [temp_dir, temp_dir_hold] = create_workspace(create_temp_root(app_dir, places.folders));
    try {
        catalogue::prepare_drivers(temp_dir, places.driver_zip);
    } catch (...) {
        auto failure = std::current_exception();
        log::error_with_details("Error preparing drivers: " + log::message_of(failure), failure);
    }
    cleanup(temp_dir, std::move(temp_dir_hold));
    return 0;
}

} // namespace pi::app
