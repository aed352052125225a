// Readable type names for the log's failure descriptions (internal to log/).
#pragma once

#include <string>
#include <typeinfo>

namespace pi::log {

std::string type_name(const std::type_info& type);

} // namespace pi::log
