#include <windows.h>

#include <string>

#include "os/os.h"
#include "os/win32.h"
#include "sim/testing.h"

namespace pi::winsim {

std::filesystem::path tools_dir() {
    // Tests run from a folder of their own (the test bundle) name theirs.
    if (auto own = os::get_env("PI_WINSIM_TOOLS")) return os::u8path(*own);
    // The build folder's Unix path, seen through Wine's Z: drive.
    std::string dir = WINSIM_TOOLS_DIR;
    if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
    for (char& c : dir)
        if (c == '/') c = '\\';
    return std::filesystem::path(win32::widen(dir));
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    std::wstring n = win32::widen(name);
    std::wstring v = value ? win32::widen(*value) : L"";
    ::SetEnvironmentVariableW(n.c_str(), value ? v.c_str() : nullptr);
}

} // namespace pi::winsim
