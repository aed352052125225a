#include <random>
#include <string_view>

#include "os/os.h"

namespace pi::os {

std::string random_name(std::size_t length) {
    static constexpr std::string_view characters = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string s;
    s.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        s += characters[pick(device)];
    return s;
}

} // namespace pi::os
