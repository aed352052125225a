// Windows PowerShell 5.1 builds its module path from the variable it is started with: started
// by the runner, it must look in the system's module folders only, whatever the user set.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "exec/runner.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/temp_dir.h"
#include "test_support/windows_rules.h"

namespace {

std::wstring system_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n);
}

std::wstring program_files() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

TEST(WindowsRules, WindowsPowerShellLooksForModulesInSystemFoldersOnly) {
    if (pi::test::under_wine()) GTEST_SKIP() << "Wine has no Windows PowerShell (winsim stands in for it)";
    pi::test::TempDir temp;
    // What the user's own environment may hold, which an elevated process inherits.
    pi::winsim::set_env("PSModulePath", pi::os::utf8(temp.path() / "planted"));
    auto result = pi::exec::run_powershell("Write-Output $env:PSModulePath");
    pi::winsim::set_env("PSModulePath", std::nullopt);
    std::string got = result.stdout_text;
    while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
        got.pop_back();
    // The AllUsers folder, which PowerShell puts before the $PSHOME folder it is given.
    const std::wstring expected = program_files() + L"\\WindowsPowerShell\\Modules;" + system_folder() +
                                  L"\\WindowsPowerShell\\v1.0\\Modules";
    EXPECT_TRUE(pi::test::same_name(pi::win32::widen(got), expected))
        << got << "\n  expected " << pi::win32::narrow(expected);
}

} // namespace
