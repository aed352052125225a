#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "exec/child_environment.h"

namespace {

using Env = std::vector<std::wstring>;

int ascii_order(const std::wstring& a, const std::wstring& b) {
    std::wstring x, y;
    for (wchar_t c : a)
        x += static_cast<wchar_t>(std::towupper(c));
    for (wchar_t c : b)
        y += static_cast<wchar_t>(std::towupper(c));
    return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}

const std::wstring MODULES = L"C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules";

TEST(ToolEnvironment, ModulePathsNameSystemFoldersOnly) {
    auto set = pi::exec::tool_variables(L"C:\\Windows\\system32", L"C:\\Program Files");
    struct Row {
        const char* label;
        Env own, want;
    } rows[] = {
        {"the user's module folder first",
         {L"=C:=C:\\Users\\u", L"ALLUSERSPROFILE=C:\\ProgramData",
          L"PSModulePath=C:\\Users\\u\\Documents\\WindowsPowerShell\\Modules;" + MODULES, L"TEMP=C:\\t"},
         {L"=C:=C:\\Users\\u", L"ALLUSERSPROFILE=C:\\ProgramData", L"ProgramFiles=C:\\Program Files",
          L"PSModulePath=" + MODULES, L"TEMP=C:\\t"}},
        {"names in any case, given twice, and ProgramFiles of the user's",
         {L"psmodulepath=C:\\evil", L"PROGRAMFILES=C:\\Users\\u\\pf", L"PSMODULEPATH=C:\\evil2",
          L"windir=C:\\Windows"},
         {L"PSModulePath=" + MODULES, L"ProgramFiles=C:\\Program Files", L"windir=C:\\Windows"}},
        {"neither set",
         {L"A=1", L"Z=2"},
         {L"A=1", L"ProgramFiles=C:\\Program Files", L"PSModulePath=" + MODULES, L"Z=2"}},
        {"a name that only begins alike stays",
         {L"PSModulePathX=1"},
         {L"ProgramFiles=C:\\Program Files", L"PSModulePath=" + MODULES, L"PSModulePathX=1"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pi::exec::with_variables(row.own, set, ascii_order), row.want) << row.label;
}

} // namespace
