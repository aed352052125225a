// The SHA-256 of the mx_driver.zip that this build of the program ships with: set in the release
// build only, so that development and test builds take any package (the hostile-package tests
// need that). Each program target links exactly one definition.
#pragma once

#include <optional>
#include <string>

namespace pi {

std::optional<std::string> shipped_package_sha256();

} // namespace pi
