// Readable type names for failure descriptions.
#pragma once

#include <string>
#include <typeinfo>

namespace pi {
std::string type_name(const std::type_info& type);
}
