#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <system_error>

#include "os/os.h"
#include "os/win32.h"
#include "test_support/temp_dir.h"

namespace {

TEST(ShellExecuteError, ResultsBecomeSystemErrorCodes) {
    const struct {
        INT_PTR result;
        DWORD code;
    } cases[] = {
        {0, ERROR_OUTOFMEMORY},
        {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED},
        {SE_ERR_SHARE, ERROR_SHARING_VIOLATION},
        {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
        {SE_ERR_ASSOCINCOMPLETE, ERROR_NO_ASSOCIATION},
        {SE_ERR_DDETIMEOUT, ERROR_DDE_FAIL},
        {SE_ERR_DLLNOTFOUND, ERROR_DLL_NOT_FOUND},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pi::win32::shell_execute_error(c.result), c.code) << c.result;
}

// A folder that is not there opens nothing, and the failure says why.
TEST(OpenFolder, AMissingFolderFailsWithTheShellsReason) {
    pi::test::TempDir tmp;
    ::SetLastError(ERROR_SUCCESS);
    try {
        pi::os::open_folder(tmp.path() / "missing" / "Logs");
        FAIL() << "no failure";
    } catch (const std::system_error& e) {
        const auto code = static_cast<DWORD>(e.code().value());
        EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
        EXPECT_EQ(std::string(e.what()).rfind("ShellExecuteW: " + pi::win32::error_message(code), 0), 0u)
            << e.what();
    }
}

} // namespace
