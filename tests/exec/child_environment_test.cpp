#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "exec/child_environment.h"
#include "test_support/user_variables.h"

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

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(ToolEnvironment, WithVariablesReplacesEverySpellingOnce) {
    const std::vector<std::pair<std::wstring, std::wstring>> set = {{L"PSModulePath", L"M"},
                                                                    {L"ProgramFiles", L"P"}};
    struct Row {
        const char* label;
        Env own, want;
    } rows[] = {
        {"in place",
         {L"=C:=C:\\Users\\u", L"PSModulePath=x", L"TEMP=C:\\t"},
         {L"=C:=C:\\Users\\u", L"ProgramFiles=P", L"PSModulePath=M", L"TEMP=C:\\t"}},
        {"names in any case, given twice",
         {L"psmodulepath=C:\\evil", L"PROGRAMFILES=C:\\Users\\u\\pf", L"PSMODULEPATH=C:\\evil2",
          L"windir=C:\\Windows"},
         {L"PSModulePath=M", L"ProgramFiles=P", L"windir=C:\\Windows"}},
        {"neither set", {L"A=1", L"Z=2"}, {L"A=1", L"ProgramFiles=P", L"PSModulePath=M", L"Z=2"}},
        {"a name that only begins alike stays",
         {L"PSModulePathX=1"},
         {L"ProgramFiles=P", L"PSModulePath=M", L"PSModulePathX=1"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pi::exec::with_variables(row.own, set, ascii_order), row.want) << row.label;
}

const pi::exec::ToolFolders FOLDERS{
    L"C:\\Windows", L"C:\\Windows\\system32", L"C:\\Program Files",
    L"C:\\ProgramData\\Velmor\\PrinterInstaller\\Temp\\velmor_printer_installer_x"};

// As CreateEnvironmentBlock gives them without a token (sorted, as Windows keeps them), the values
// made from SystemRoot and SystemDrive as a caller of another SystemRoot would get them.
const Env SYSTEM = {L"ALLUSERSPROFILE=C:\\ProgramData",
                    L"COMPUTERNAME=FRONTDESK",
                    L"ComSpec=D:\\expanded\\system32\\cmd.exe",
                    L"NUMBER_OF_PROCESSORS=8",
                    L"OS=Windows_NT",
                    L"Path=C:\\Windows\\system32;C:\\Windows;C:\\Tools\\bin",
                    L"PATHEXT=.COM;.EXE;.BAT;.CMD",
                    L"PROCESSOR_ARCHITECTURE=AMD64",
                    L"PROCESSOR_IDENTIFIER=Intel64 Family 6 Model 85 Stepping 7, GenuineIntel",
                    L"ProgramData=C:\\ProgramData",
                    L"ProgramFiles=C:\\Program Files",
                    L"PSModulePath=C:\\Program Files\\WindowsPowerShell\\Modules;C:\\Windows\\system32\\"
                    L"WindowsPowerShell\\v1.0\\Modules",
                    L"SystemDrive=D:",
                    L"SystemRoot=D:\\expanded",
                    L"TEMP=C:\\Windows\\TEMP",
                    L"TMP=C:\\Windows\\TEMP",
                    L"USERNAME=SYSTEM",
                    L"windir=C:\\Windows"};

// The tool gets the system's variables with the listed ones over them, in the system's order.
TEST(ToolEnvironment, IsTheSystemsWithTheListedVariables) {
    const std::wstring ws = FOLDERS.temp;
    const Env want = {
        L"ALLUSERSPROFILE=C:\\ProgramData",
        L"COMPUTERNAME=FRONTDESK",
        L"ComSpec=C:\\Windows\\system32\\cmd.exe",
        L"NUMBER_OF_PROCESSORS=8",
        L"OS=Windows_NT",
        L"Path=C:\\Windows\\system32;C:\\Windows;C:\\Windows\\system32\\Wbem;C:\\Windows\\system32\\"
        L"WindowsPowerShell\\v1.0",
        L"PATHEXT=.COM;.EXE;.BAT;.CMD",
        L"PROCESSOR_ARCHITECTURE=AMD64",
        L"PROCESSOR_IDENTIFIER=Intel64 Family 6 Model 85 Stepping 7, GenuineIntel",
        L"ProgramData=C:\\ProgramData",
        L"ProgramFiles=C:\\Program Files",
        L"PSModuleAnalysisCachePath=" + ws + L"\\ModuleAnalysisCache",
        L"PSModulePath=C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\Modules",
        L"SystemDrive=C:",
        L"SystemRoot=C:\\Windows",
        L"TEMP=" + ws,
        L"TMP=" + ws,
        L"USERNAME=SYSTEM",
        L"windir=C:\\Windows"};
    EXPECT_EQ(pi::exec::tool_environment(SYSTEM, {L"USERNAME=u"}, {}, FOLDERS, ascii_order), want);
    // In whatever order the system lists them (Wine's is not sorted), the block is sorted by name.
    Env reversed(SYSTEM.rbegin(), SYSTEM.rend());
    EXPECT_EQ(pi::exec::tool_environment(reversed, {}, {}, FOLDERS, ascii_order), want);
    // Before there is a workspace the system's temporary folder stands.
    pi::exec::ToolFolders early = FOLDERS;
    early.temp.clear();
    auto env = pi::exec::tool_environment(SYSTEM, {}, {}, early, ascii_order);
    EXPECT_NE(std::find(env.begin(), env.end(), L"TEMP=C:\\Windows\\TEMP"), env.end());
}

// Each of the user's variables, planted in the program's own environment: none reaches the tool,
// whatever the spelling of its name; only a passed name does.
TEST(ToolEnvironment, NoneOfTheUsersVariablesReachesATool) {
    const Env own_base = {L"=C:=C:\\Users\\Mallory", L"USERPROFILE=C:\\Users\\Mallory",
                          L"WINSIM_STATE=C:\\s"};
    for (const auto& v : pi::test::user_variables("C:\\Windows\\system32;C:\\Windows")) {
        Env own = own_base;
        own.push_back(wide(v.name) + L"=" + wide(v.value));
        auto env = pi::exec::tool_environment(SYSTEM, own, {L"winsim_state"}, FOLDERS, ascii_order);
        for (const auto& entry : env) {
            EXPECT_EQ(entry.find(wide(pi::test::MARK)), std::wstring::npos)
                << v.name << ": " << std::string(entry.begin(), entry.end());
            EXPECT_NE(ascii_order(entry, wide(v.name) + L"=" + wide(v.value)), 0) << v.name;
        }
        EXPECT_NE(std::find(env.begin(), env.end(), L"WINSIM_STATE=C:\\s"), env.end()) << v.name;
    }
}

} // namespace
