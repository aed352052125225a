// The environment a tool is started with. A child inherits the elevated program's environment,
// which is the user's: a variable there that names where code is loaded from (the module path of
// Windows PowerShell) would let the user's files run in the child.
#pragma once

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

// What the tools get on Windows: Windows PowerShell 5.1 keeps a PSModulePath it is given that
// names its own modules folder, and adds to it only the all-users folder below ProgramFiles, so
// both are set to system folders.
std::vector<std::pair<std::wstring, std::wstring>> tool_variables(const std::wstring& system_folder,
                                                                  const std::wstring& program_files);

} // namespace pi::exec
