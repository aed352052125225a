#include "exec/child_environment.h"

#include <algorithm>
#include <mutex>

namespace pi::exec {

namespace {

std::wstring name_of(const std::wstring& entry) {
    std::size_t eq = entry.find(L'=', 1);
    return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

} // namespace

std::vector<std::wstring> with_variables(const std::vector<std::wstring>& own,
                                         const std::vector<std::pair<std::wstring, std::wstring>>& set,
                                         const NameOrder& order) {
    std::vector<std::wstring> env = own;
    for (const auto& [name, value] : set) {
        std::vector<std::wstring> kept;
        std::size_t at = std::wstring::npos;
        for (const auto& entry : env) {
            if (order(name_of(entry), name) == 0) {
                if (at == std::wstring::npos) at = kept.size();
                continue;
            }
            kept.push_back(entry);
        }
        if (at == std::wstring::npos) {
            at = 0;
            while (at < kept.size() && order(name_of(kept[at]), name) < 0)
                ++at;
        }
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), name + L"=" + value);
        env = std::move(kept);
    }
    return env;
}

std::vector<std::pair<std::wstring, std::wstring>> tool_variables(const ToolFolders& f) {
    std::vector<std::pair<std::wstring, std::wstring>> set = {
        // Windows' own components (Winsock, COM, the .NET Framework) find their files by these.
        {L"SystemRoot", f.windows},
        {L"windir", f.windows},
        {L"SystemDrive", f.windows.substr(0, f.windows.size() >= 2 && f.windows[1] == L':' ? 2 : 0)},
        // The command interpreter: the system's value is made from SystemRoot.
        {L"ComSpec", f.system + L"\\cmd.exe"},
        // The folders of the system's own tools only: installers add others to the system's Path,
        // some of them writable by users.
        {L"Path", f.system + L";" + f.windows + L";" + f.system + L"\\Wbem;" + f.system +
                      L"\\WindowsPowerShell\\v1.0"},
        // Windows PowerShell 5.1 keeps a PSModulePath it is given that names its own modules
        // folder, and adds to it only the all-users folder below ProgramFiles.
        {L"PSModulePath", f.system + L"\\WindowsPowerShell\\v1.0\\Modules"},
    };
    if (set[2].second.empty()) set.erase(set.begin() + 2);
    if (!f.program_files.empty()) set.emplace_back(L"ProgramFiles", f.program_files);
    if (!f.temp.empty()) {
        // Temporary files of the tools stay in the held workspace, and the shell's cache of
        // which module has which command is its own, not the one in the user's profile.
        set.emplace_back(L"TEMP", f.temp);
        set.emplace_back(L"TMP", f.temp);
        set.emplace_back(L"PSModuleAnalysisCachePath", f.temp + L"\\ModuleAnalysisCache");
    }
    return set;
}

std::vector<std::wstring> tool_environment(const std::vector<std::wstring>& system,
                                           const std::vector<std::wstring>& own,
                                           const std::vector<std::wstring>& passed,
                                           const ToolFolders& folders, const NameOrder& order) {
    std::vector<std::pair<std::wstring, std::wstring>> set = tool_variables(folders);
    for (const std::wstring& name : passed) {
        for (const std::wstring& entry : own) {
            const std::wstring n = name_of(entry);
            if (n.size() < entry.size() && order(n, name) == 0) {
                set.emplace_back(n, entry.substr(n.size() + 1));
                break;
            }
        }
    }
    std::vector<std::wstring> env = with_variables(system, set, order);
    // Windows wants the block sorted by name, without regard to case; Wine's own is not.
    std::stable_sort(env.begin(), env.end(), [&](const std::wstring& a, const std::wstring& b) {
        return order(name_of(a), name_of(b)) < 0;
    });
    return env;
}

namespace {

std::mutex settings_lock;
std::vector<std::string> passed_names;
std::filesystem::path temp_folder;

} // namespace

void pass_to_tools(const std::string& name) {
    std::lock_guard lock(settings_lock);
    if (std::find(passed_names.begin(), passed_names.end(), name) == passed_names.end())
        passed_names.push_back(name);
}

std::vector<std::string> passed_to_tools() {
    std::lock_guard lock(settings_lock);
    return passed_names;
}

void set_tools_temp_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(settings_lock);
    temp_folder = folder;
}

std::filesystem::path tools_temp_folder() {
    std::lock_guard lock(settings_lock);
    return temp_folder;
}

} // namespace pi::exec
