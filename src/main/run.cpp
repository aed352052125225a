#include "main/run.h"

#include <exception>

#include "catalogue/catalogue.h"
#include "exec/child_environment.h"
#include "folders/places.h"
#include "folders/workspace.h"
#include "log/log.h"
#include "os/os.h"

namespace pi::main {

RunPlaces real_run_places() {
    return {folders::real_folder_system(), folders::resource_path("mx_driver.zip")};
}

int run_elevated(const RunPlaces& places) {
    auto opened = folders::open_places(places.folders);
    exec::set_tools_temp_folder(opened.workspace.dir);
    try {
        catalogue::prepare_drivers(opened.workspace.dir, places.driver_zip);
    } catch (...) {
        auto failure = std::current_exception();
        log::error_with_details("Error preparing drivers: " + log::message_of(failure), failure);
    }
    exec::set_tools_temp_folder({});
    folders::cleanup(opened.workspace.dir, std::move(opened.workspace.hold));
    return 0;
}

} // namespace pi::main
