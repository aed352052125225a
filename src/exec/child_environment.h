// The environment a tool is started with. The elevated program's own environment is the user's
// (HKCU\Environment reaches every process of the account): a variable there can name code that a
// tool loads (COR_PROFILER_PATH, a DLL the .NET Framework loads into PowerShell; COMPlus_*;
// PSModulePath) or put a folder of the user's first on PATH, where Windows PowerShell finds a
// command before it loads the module that has it. So a tool gets the system's variables, the few
// of tool_variables from system sources, and nothing of the program's own environment.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pi::exec {

// Three-way comparison of variable names (on Windows without regard to case).
using NameOrder = std::function<int(const std::wstring&, const std::wstring&)>;

// `own` with each variable of `set` given its value: entries "NAME=value" of that name are
// dropped (a leading '=' is part of a name, as in Windows' per-drive entries) and one entry is
// put where the first of them was, else where `order` sorts it.
std::vector<std::wstring> with_variables(const std::vector<std::wstring>& own,
                                         const std::vector<std::pair<std::wstring, std::wstring>>& set,
                                         const NameOrder& order);

// Where the system says its folders are (never the environment).
struct ToolFolders {
    std::wstring windows;       // GetSystemWindowsDirectoryW
    std::wstring system;        // GetSystemDirectoryW
    std::wstring program_files; // the known folder; empty where the system names none
    std::wstring temp;          // the program's held workspace; empty before there is one
};

// The variables put over the system's, each taken from `folders`; the reasons are beside them.
std::vector<std::pair<std::wstring, std::wstring>> tool_variables(const ToolFolders& folders);

// A tool's whole environment: `system` (the system's variables alone, as CreateEnvironmentBlock
// gives them without a user's token) with tool_variables, and of `own` (the program's
// environment) only the variables that `passed` names; sorted by name as `order` sorts them.
std::vector<std::wstring> tool_environment(const std::vector<std::wstring>& system,
                                           const std::vector<std::wstring>& own,
                                           const std::vector<std::wstring>& passed,
                                           const ToolFolders& folders, const NameOrder& order);

// The program's own variables that tools get as well: none in the program. The tests of the
// simulated tools add the one that names the simulated printing system's state.
void pass_to_tools(const std::string& name);
std::vector<std::string> passed_to_tools();

// The folder tools get as TEMP and TMP: the workspace, set when it is made and cleared when it is
// removed. Tools started without one get the system's.
void set_tools_temp_folder(const std::filesystem::path& folder);
std::filesystem::path tools_temp_folder();

} // namespace pi::exec
