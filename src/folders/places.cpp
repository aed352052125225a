#include "folders/places.h"

#include <tuple>

namespace pi::folders {

Places open_places(const FolderSystem& system) {
    Places p;
    std::tie(p.app_dir, p.log_file) = setup_logging(system, &p.holds);
    p.support_dir = create_support_dir(p.app_dir, system, &p.holds);
    p.workspace = create_workspace(create_temp_root(p.app_dir, system, &p.holds));
    return p;
}

} // namespace pi::folders
