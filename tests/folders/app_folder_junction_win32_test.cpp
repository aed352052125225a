// A junction that a user planted where the application data folder goes: Windows opens through
// it unless asked not to, so only Windows shows whether start-up judges the junction itself.
#include <gtest/gtest.h>

#include "folders/folders.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/windows_rules.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsRules, AJunctionAtTheApplicationFolderIsMovedAsideAndNothingIsWrittenThroughIt) {
    if (pi::test::under_wine()) GTEST_SKIP() << "Wine makes no junctions: it has no FSCTL_SET_REPARSE_POINT";
    pi::test::TempDir temp;
    const fs::path program_data = temp.path() / "ProgramData", elsewhere = temp.path() / "elsewhere";
    fs::create_directories(program_data);
    fs::create_directories(elsewhere);
    ASSERT_TRUE(pi::test::make_junction(program_data / "Velmor", elsewhere)) << ::GetLastError();

    auto system = pi::folders::real_folder_system();
    system.get_env = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "ProgramData") return pi::os::utf8(program_data);
        return std::nullopt;
    };
    system.program_data = {};
    system.temp_folder = [&] { return temp.path() / "Temp"; };
    auto [app_dir, log_file] = pi::folders::setup_logging(system);
    pi::log::close();

    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the junction";
    EXPECT_EQ(app_dir, program_data / "Velmor" / "PrinterInstaller");
    auto own = pi::test::final_path(program_data / "Velmor", true);
    auto followed = pi::test::final_path(program_data / "Velmor", false);
    ASSERT_TRUE(own && followed);
    EXPECT_TRUE(pi::test::same_name(*own, *followed)) << "a link is still in its place";
    int aside = 0;
    for (const auto& e : fs::directory_iterator(program_data))
        aside += pi::os::utf8(e.path().filename()).rfind("Velmor.untrusted-", 0) == 0;
    EXPECT_EQ(aside, 1);
    EXPECT_NE(pi::test::read_file(log_file).find("was not used"), std::string::npos);
}

} // namespace
