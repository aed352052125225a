// A real link in the file system, as an attacker would plant it: natively a symbolic link; under
// Wine a Unix symbolic link (which Wine shows as a plain folder or file, Windows links being
// beyond it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pi::winsim {

// Makes `link` point at `target` and returns once the link is there. False where no such link can
// be made (Windows itself, which a test then skips).
bool plant_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Removes a link that plant_link made and returns once it is gone (under Wine the test folder's
// own removal by std::filesystem does not come back from such a link).
void remove_planted_link(const std::filesystem::path& link);

// winsim's "plant-link" personality, the helper process that does the work under Wine:
// `plant-link LINK TARGET` or `plant-link --remove LINK`; 0 once done, 1 when it could not be.
std::uint32_t plant_link_main(const std::vector<std::string>& args);

} // namespace pi::winsim
