#include "main/package_pin.h"

namespace pi {

std::optional<std::string> shipped_package_sha256() { return std::nullopt; }

} // namespace pi
