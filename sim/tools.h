// winsim's personalities. Each takes the arguments as received (the program's name first) and
// returns the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pi::winsim {

using Args = std::vector<std::string>;

std::uint32_t powershell_main(const Args& args);
std::uint32_t pnputil_main(const Args& args);
std::uint32_t rundll32_main(const Args& args);
std::uint32_t reg_main(const Args& args);
// Prints the raw command line and the arguments, each as hex of its UTF-8, for quoting tests.
std::uint32_t echo_args_main(const Args& args);
// A test child that follows the commands in its arguments (see child.cpp).
std::uint32_t child_main(const Args& args);

} // namespace pi::winsim
