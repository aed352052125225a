// Code page 437, the encoding of ZIP entry names without the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace pi::archive {

std::string cp437_to_utf8(std::string_view bytes);

} // namespace pi::archive
