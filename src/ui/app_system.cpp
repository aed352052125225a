// The real system behind the controller, apart so that tests with fakes link without it.
#include "catalogue/catalogue.h"
#include "folders/folders.h"
#include "os/os.h"
#include "ui/app.h"

namespace pi::ui {

AppSystem real_app_system(std::optional<std::string> package_sha256) {
    return {folders::real_folder_system(), [] { return os::is_windows(); }, folders::resource_path,
            [package_sha256](const std::filesystem::path& temp_dir) {
                return catalogue::prepare_drivers(
                    temp_dir, folders::resource_path("mx_driver.zip"),
                    [] { return catalogue::get_architecture(); }, package_sha256);
            },
            [](const std::filesystem::path& dir) { os::open_folder(dir); }};
}

} // namespace pi::ui
