#include "exec/child_environment.h"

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

std::vector<std::pair<std::wstring, std::wstring>> tool_variables(const std::wstring& system_folder,
                                                                  const std::wstring& program_files) {
    return {{L"PSModulePath", system_folder + L"\\WindowsPowerShell\\v1.0\\Modules"},
            {L"ProgramFiles", program_files}};
}

} // namespace pi::exec
