#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "install/fake_tools.h"
#include "install/registry.h"
#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using pi::test::Call;

void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string utf16_file(const std::string& utf8) { return "\xFF\xFE" + pi::text::utf8_to_utf16le(utf8); }

class RegistryImport : public ::testing::Test {
  protected:
    void SetUp() override { pi::log::open(log_file()); }
    void TearDown() override { pi::log::close(); }
    fs::path log_file() const { return work.path() / "test.log"; }
    std::string log_text() const { return pi::test::read_file(log_file()); }
    fs::path root() const { return work.path(); }
    std::vector<std::string> reg_import(const char* name) const {
        return {"reg.exe", "import", pi::os::utf8(root() / name)};
    }

    pi::test::TempDir work;
    pi::test::FakeTools fake;
};

TEST_F(RegistryImport, FillsBothTemplatesAndImportsThemInOrder) {
    write_bytes(root() / "mx_pp1.txt",
                "Windows Registry Editor Version "
                "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X\\New_Printer]\r\n\"A\"=\"New_Printer\"\r\n");
    write_bytes(root() / "mx_pp2.txt", "[HKEY_CURRENT_USER\\Y\\New_Printer]\r\n\"B\"=dword:1\r\n");
    const std::string name = "Front \xC3\xA9 New_Printer";
    EXPECT_TRUE(pi::install::import_registry_templates(root(), name, fake.tools()));

    EXPECT_EQ(pi::test::read_file(root() / "HKLM.reg"),
              utf16_file("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X\\" + name +
                         "]\r\n\"A\"=\"" + name + "\"\r\n"));
    EXPECT_EQ(pi::test::read_file(root() / "HKCU.reg"),
              utf16_file("[HKEY_CURRENT_USER\\Y\\" + name + "]\r\n\"B\"=dword:1\r\n"));
    ASSERT_EQ(fake.calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fake.calls[i].kind, Call::process);
        EXPECT_EQ(fake.calls[i].options.timeout, 60);
        EXPECT_TRUE(fake.calls[i].options.check);
        EXPECT_EQ(fake.calls[i].options.ok_returncodes, std::vector<std::uint32_t>{0});
    }
    EXPECT_EQ(fake.calls[0].args, reg_import("HKLM.reg"));
    EXPECT_EQ(fake.calls[1].args, reg_import("HKCU.reg"));
    EXPECT_NE(log_text().find("INFO: Imported registry files: " + pi::os::utf8(root() / "HKLM.reg") + ", " +
                              pi::os::utf8(root() / "HKCU.reg")),
              std::string::npos);
}

TEST_F(RegistryImport, EncodingsAndLineEndsOfTheTemplates) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected; // UTF-8 of the generated file after its mark
    };
    const Case cases[] = {
        {"UTF-8, CR LF", "a\r\nb New_Printer\r\n", "a\r\nb P\r\n"},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\n",
         "caf\xC3\xA9\r\n"},
        {"lone CR", "a\rb\rc", "a\r\nb\r\nc"},
        {"UTF-16 with mark", utf16_file("x=New_Printer\r\ny\r\n"), "x=P\r\ny\r\n"},
        {"code page 1252", "caf\xE9 \x80\n", "caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        {"no placeholder", "[HKEY_CURRENT_USER\\Z]\n", "[HKEY_CURRENT_USER\\Z]\r\n"},
        {"placeholder runs into itself", "New_PrinterNew_Printer_New_Printe", "PP_New_Printe"},
    };
    for (const auto& c : cases) {
        write_bytes(root() / "t.txt", c.bytes);
        fs::path out = pi::install::process_file(root(), root() / "t.txt", "HKLM", "New_Printer", "P").path;
        EXPECT_EQ(out, root() / "HKLM.reg") << c.what;
        EXPECT_EQ(pi::test::read_file(out), utf16_file(c.expected)) << c.what;
    }
}

TEST_F(RegistryImport, MissingTemplatesSkipTheImport) {
    for (const char* present : {"", "mx_pp1.txt", "mx_pp2.txt"}) {
        if (*present) write_bytes(root() / present, "x\n");
        EXPECT_FALSE(pi::install::import_registry_templates(root(), "P", fake.tools())) << present;
        EXPECT_TRUE(fake.calls.empty()) << present;
        EXPECT_FALSE(fs::exists(root() / "HKLM.reg")) << present;
        EXPECT_FALSE(fs::exists(root() / "HKCU.reg")) << present;
        if (*present) fs::remove(root() / present);
    }
    std::string log = log_text();
    std::size_t n = 0;
    for (auto at = log.find("INFO: Registry templates not found; skipping registry import.");
         at != std::string::npos; at = log.find("INFO: Registry templates not found", at + 1))
        ++n;
    EXPECT_EQ(n, 3u);
}

TEST_F(RegistryImport, ASecondInstallationReplacesBothFiles) {
    write_bytes(root() / "mx_pp1.txt", "one New_Printer\n");
    write_bytes(root() / "mx_pp2.txt", "two New_Printer\n");
    ASSERT_TRUE(
        pi::install::import_registry_templates(root(), "First printer with a long name", fake.tools()));
    ASSERT_TRUE(pi::install::import_registry_templates(root(), "B", fake.tools()));
    EXPECT_EQ(pi::test::read_file(root() / "HKLM.reg"), utf16_file("one B\r\n"));
    EXPECT_EQ(pi::test::read_file(root() / "HKCU.reg"), utf16_file("two B\r\n"));
}

// Hard links planted at the registry files' names lead outside the workspace: the files are made
// new, and what the links lead to stays as it was.
TEST_F(RegistryImport, HardLinksAtTheNamesAreNotWrittenThrough) {
    write_bytes(root() / "mx_pp1.txt", "one New_Printer\n");
    write_bytes(root() / "mx_pp2.txt", "two New_Printer\n");
    pi::test::TempDir elsewhere;
    for (const char* name : {"HKLM.reg", "HKCU.reg"}) {
        write_bytes(elsewhere.path() / name, "theirs");
        fs::create_hard_link(elsewhere.path() / name, root() / name);
    }
    ASSERT_TRUE(pi::install::import_registry_templates(root(), "P", fake.tools()));
    EXPECT_EQ(pi::test::read_file(root() / "HKLM.reg"), utf16_file("one P\r\n"));
    for (const char* name : {"HKLM.reg", "HKCU.reg"})
        EXPECT_EQ(pi::test::read_file(elsewhere.path() / name), "theirs") << name;
}

// While reg.exe imports a file, both files are held: neither can be written, replaced or removed
// (Windows' sharing rules; POSIX has none to show), so reg.exe imports what was written.
TEST_F(RegistryImport, EachFileIsHeldUntilItIsImported) {
    write_bytes(root() / "mx_pp1.txt", "one New_Printer\n");
    write_bytes(root() / "mx_pp2.txt", "two New_Printer\n");
    std::vector<std::string> seen;
    fake.answer = [&](const Call& c) {
        const fs::path file = pi::os::u8path(c.args.back());
        for (const char* name : {"HKLM.reg", "HKCU.reg"}) {
            const fs::path reg = root() / name;
            std::error_code ec;
            std::ofstream(reg, std::ios::binary | std::ios::app) << "[HKEY_LOCAL_MACHINE\\Theirs]";
            fs::rename(reg, root() / "aside.reg", ec);
            if (!ec) fs::rename(root() / "aside.reg", reg, ec);
            fs::remove(reg, ec);
        }
        seen.push_back(pi::test::read_file(file));
        return pi::exec::CommandResult{};
    };
    if (!pi::os::is_windows()) GTEST_SKIP() << "POSIX keeps no sharing modes";
    ASSERT_TRUE(pi::install::import_registry_templates(root(), "P", fake.tools()));
    EXPECT_EQ(seen, (std::vector<std::string>{utf16_file("one P\r\n"), utf16_file("two P\r\n")}));
}

// The message the caller sees, and the type of the cause it carries.
struct Failure {
    std::string message;
    std::string cause_message;
    bool cause_is_install_error = false, cause_is_file_not_found = false, cause_is_fs_error = false;
};

Failure catch_failure(const std::function<void()>& f) {
    Failure out;
    try {
        f();
        ADD_FAILURE() << "no failure";
    } catch (const pi::InstallError& e) {
        out.message = e.what();
        try {
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause";
        } catch (const pi::InstallError& c) {
            out.cause_message = c.what();
            out.cause_is_install_error = true;
        } catch (const pi::FileNotFound& c) {
            out.cause_message = c.what();
            out.cause_is_file_not_found = true;
        } catch (const fs::filesystem_error& c) {
            out.cause_message = c.what();
            out.cause_is_fs_error = true;
        } catch (const std::exception& c) {
            out.cause_message = c.what();
        }
    }
    return out;
}

TEST_F(RegistryImport, AFailedFirstImportStopsBeforeTheSecond) {
    write_bytes(root() / "mx_pp1.txt", "one\n");
    write_bytes(root() / "mx_pp2.txt", "two\n");
    const std::string runner_message = "Command failed with exit code 1: reg.exe import " +
                                       pi::os::utf8(root() / "HKLM.reg") + "\nERROR: bad file";
    fake.answer = [&](const Call&) -> pi::exec::CommandResult { throw pi::InstallError(runner_message); };
    Failure f = catch_failure([&] { pi::install::import_registry_templates(root(), "P", fake.tools()); });
    EXPECT_EQ(f.message, "Registry import failed: " + runner_message);
    EXPECT_TRUE(f.cause_is_install_error);
    EXPECT_EQ(f.cause_message, runner_message);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_TRUE(fs::exists(root() / "HKCU.reg"));
    EXPECT_EQ(log_text().find("Imported registry files"), std::string::npos);
}

TEST_F(RegistryImport, FailuresBeforeAnyImportCarryTheirCause) {
    // A template that has gone since the first test.
    write_bytes(root() / "mx_pp1.txt", "one\n");
    fs::path gone = root() / "mx_pp2.txt";
    Failure f = catch_failure([&] {
        pi::install::replace_and_rename(root(), root() / "mx_pp1.txt", gone, "New_Printer", "P", "HKLM",
                                        "HKCU", fake.tools());
    });
    EXPECT_EQ(f.message, "Registry import failed: Registry template not found: " + pi::os::utf8(gone));
    EXPECT_TRUE(f.cause_is_file_not_found);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fs::exists(root() / "HKLM.reg"));

    // A generated file that cannot be written: a folder stands in its place.
    write_bytes(gone, "two\n");
    fs::create_directory(root() / "HKCU.reg");
    f = catch_failure([&] { pi::install::import_registry_templates(root(), "P", fake.tools()); });
    EXPECT_TRUE(f.cause_is_fs_error) << f.message;
    EXPECT_EQ(f.message, "Registry import failed: " + f.cause_message);
    EXPECT_NE(f.cause_message.find("HKCU.reg"), std::string::npos) << f.cause_message;
    EXPECT_TRUE(fake.calls.empty());
    fs::remove(root() / "HKCU.reg");

    // A template that cannot be read: a folder of that name.
    fs::remove(gone);
    fs::create_directory(gone);
    f = catch_failure([&] { pi::install::import_registry_templates(root(), "P", fake.tools()); });
    const std::string prefix =
        "Registry import failed: Failed to read registry template '" + pi::os::utf8(gone) + "': ";
    EXPECT_EQ(f.message.substr(0, prefix.size()), prefix) << f.message;
    EXPECT_GT(f.message.size(), prefix.size()) << f.message;
    EXPECT_TRUE(f.cause_is_install_error);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(ReplaceAll, OnePassLeftToRight) {
    struct Case {
        std::string text, search, replacement, expected;
    } const cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"New_Printer", "New_Printer", "New_Printer New_Printer", "New_Printer New_Printer"},
        {"xNew_Printerx", "New_Printer", "", "xx"},
        {"new_printer", "New_Printer", "P", "new_printer"},
        {"", "New_Printer", "P", ""},
        {"abc", "", "P", "abc"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pi::install::replace_all(cases[i].text, cases[i].search, cases[i].replacement),
                  cases[i].expected)
            << "case " << i;
}

} // namespace
