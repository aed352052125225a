#include "sim/plant_link.h"

namespace pi::winsim {

bool plant_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, link);
    return true;
}

void remove_planted_link(const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
}

} // namespace pi::winsim
