#include <cstdlib>

#include "sim/testing.h"

namespace pi::winsim {

std::filesystem::path tools_dir() { return WINSIM_TOOLS_DIR; }

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace pi::winsim
