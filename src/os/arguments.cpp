#include <string>
#include <vector>

#include "os/os.h"

namespace pi::os {

namespace {
const std::vector<std::string>& arguments() {
    static const std::vector<std::string> args = read_command_line();
    return args;
}
} // namespace

std::string command_line_argument(int index) { return arguments().at(static_cast<std::size_t>(index)); }
int command_line_argument_count() { return static_cast<int>(arguments().size()); }

} // namespace pi::os
