#include "sim/plant_link.h"

#include "os/os.h"

namespace pi::winsim {

bool plant_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, link);
    return true;
}

void remove_planted_link(const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::remove(link, ec);
}

std::uint32_t plant_link_main(const std::vector<std::string>& args) {
    std::error_code ec;
    if (args.size() == 3 && args[1] == "--remove")
        return std::filesystem::remove(os::u8path(args[2]), ec) ? 0 : 1;
    if (args.size() != 3) return 1;
    std::filesystem::create_symlink(os::u8path(args[2]), os::u8path(args[1]), ec);
    return ec ? 1 : 0;
}

} // namespace pi::winsim
