// Variables a standard user can set in their own environment (HKCU\Environment reaches every
// process of the account, the elevated one too), each naming what the user controls. None may
// reach a tool the program starts. Every value holds MARK, or is told apart by its name.
#pragma once

#include <string>
#include <vector>

namespace pi::test {

inline const std::string MARK = "Mallory";

struct UserVariable {
    std::string name, value;
};

// `path` is the program's own PATH, which the user's folder is put before.
inline std::vector<UserVariable> user_variables(const std::string& path) {
    return {
        {"COR_ENABLE_PROFILING", "1"}, // the .NET Framework loads the profiler below into PowerShell
        {"COR_PROFILER", "{4D616C6C-6F72-7900-0000-000000000001}"},
        {"COR_PROFILER_PATH", "C:\\Users\\Mallory\\profiler.dll"},
        {"COR_PROFILER_PATH_64", "C:\\Users\\Mallory\\profiler64.dll"},
        {"COMPlus_ETWEnabled", "0"},
        {"COMPlus_DbgJITDebugLaunchSetting", "Mallory"},
        {"PSModulePath", "C:\\Users\\Mallory\\Modules"},
        {"psmodulepath", "C:\\Users\\Mallory\\Modules2"}, // the same variable in another spelling
        {"PSModuleAnalysisCachePath", "C:\\Users\\Mallory\\cache"},
        {"PSExecutionPolicyPreference", "Unrestricted"},
        {"PATH", "C:\\Users\\Mallory\\AppData\\Local\\Microsoft\\WindowsApps;" + path},
        {"TEMP", "C:\\Users\\Mallory\\Temp"},
        {"TMP", "C:\\Users\\Mallory\\Tmp"},
        {"ComSpec", "C:\\Users\\Mallory\\cmd.exe"},
        {"windir", "C:\\Users\\Mallory\\Windows"},
        {"SystemRoot", "C:\\Users\\Mallory\\Windows"},
        {"ProgramFiles", "C:\\Users\\Mallory\\Program Files"},
        {"PROCESSOR_IDENTIFIER", "ARMv8 (64-bit) Family 8 Model D4B Revision 0, Mallory Technologies"},
        {"PATHEXT", ".MALLORY;.COM;.EXE;.BAT;.CMD"},
    };
}

} // namespace pi::test
