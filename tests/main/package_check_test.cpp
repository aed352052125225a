#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "archive/zip.h"
#include "main/package_check.h"
#include "test_support/rows.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    std::string bytes;
};

enum class Verdict { usable, warnings, refused };

std::string inf(const std::vector<std::string>& models, const std::string& catalogue = "crl.cat") {
    std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
    if (!catalogue.empty()) text += "CatalogFile=" + catalogue + "\r\n";
    text += "\r\n[Cirrel.NTamd64]\r\n";
    for (const auto& m : models)
        text += "\"" + m + "\" = INSTALL, USBPRINT\\Cirrel\r\n";
    return text;
}

const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
const Entry hklm{"mx_pp1.txt",
                 header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\New_Printer]\r\n\"A\"=\"1\"\r\n"};
const Entry hkcu{"mx_pp2.txt", header + "[HKEY_CURRENT_USER\\Printers\\Settings\\New_Printer]\r\n"};

// A sound package: both architectures with the same models, signed catalogues, both templates.
std::vector<Entry> sound(std::vector<Entry> more = {}) {
    std::vector<Entry> entries = {{"d64bit/OEMSETUP.inf", inf({"Cirrel CX-1", "Cirrel CX-2"})},
                                  {"d64bit/crl.cat", "signed"},
                                  {"arm64/OEMSETUP.INF", inf({"Cirrel CX-1", "Cirrel CX-2"})},
                                  {"arm64/CRL.CAT", "signed"},
                                  hklm,
                                  hkcu};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

std::vector<Entry> without(std::vector<Entry> entries, const std::string& name) {
    std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
    return entries;
}

struct Row {
    std::string what;
    std::vector<Entry> entries;
    Verdict verdict;
    std::vector<std::string> says; // each in the report
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

std::string deep_name(std::size_t folders) {
    std::string name;
    for (std::size_t i = 0; i < folders; ++i)
        name += "f/";
    return name + "x.txt";
}

const Row rows[] = {
    {"sound package",
     sound(),
     Verdict::usable,
     {"x64: d64bit found, 2 models listed", "ARM64: arm64 found, 2 models listed", "ARM: no folder named arm",
      "      Cirrel CX-1\n", "CatalogFile = crl.cat: present, signed", "key [HKEY_CURRENT_USER",
      "placeholder New_Printer: present", "USABLE (0 errors, 0 warnings)"}},
    {"models named only by tokens",
     {{"d64bit/OEMSETUP.inf", inf({"%CX1%", "%CX2%"})}, {"d64bit/crl.cat", "signed"}, hklm, hkcu},
     Verdict::refused,
     {"ERROR: x64: No printer models were discovered in:", "\"%CX1%\": holds \"%\"", "REFUSED"}},
    {"some models named by tokens",
     sound({{"d64bit/more.inf", inf({"%CX3%", "ab", "@C:\\args.txt", "Cirrel\x1B[2K"})}}),
     Verdict::usable,
     {"\"%CX3%\": holds \"%\"", "\"ab\": shorter than three characters",
      "\"@C:\\args.txt\": begins with \"@\"", "\"Cirrel\\x1B[2K\": holds a control character", "USABLE (0"}},
    {"no x64 folder",
     without(without(sound(), "d64bit/OEMSETUP.inf"), "d64bit/crl.cat"),
     Verdict::refused,
     {"x64: no folder named d64bit", "ERROR: no d64bit folder"}},
    {"no arm64 folder",
     without(without(sound(), "arm64/OEMSETUP.INF"), "arm64/CRL.CAT"),
     Verdict::warnings,
     {"WARNING: no arm64 folder: ARM64 PCs cannot prepare the drivers"}},
    {"arm64 folder without models",
     sound({{"arm64/OEMSETUP.INF", inf({"%CX1%"})}}),
     Verdict::refused,
     {"ERROR: ARM64: No printer models were discovered in:"}},
    {"model in one architecture only",
     sound({{"d64bit/extra.inf", inf({"Cirrel CX-9"})}}),
     Verdict::warnings,
     {"\"Cirrel CX-9\" is declared for x64 but not for ARM64"}},
    {"catalogue missing",
     without(sound(), "d64bit/crl.cat"),
     Verdict::warnings,
     {"CatalogFile = crl.cat: not in the folder", "WARNING: d64bit/OEMSETUP.inf: its catalogue crl.cat"}},
    {"catalogue unsigned",
     sound({{"d64bit/crl.cat", "plain"}}),
     Verdict::warnings,
     {"present, not signed", "WARNING: d64bit/crl.cat carries no Authenticode signature"}},
    {"no CatalogFile",
     sound({{"d64bit/OEMSETUP.inf", inf({"Cirrel CX-1", "Cirrel CX-2"}, "")}}),
     Verdict::warnings,
     {"CatalogFile: none", "names no catalogue"}},
    {"templates missing",
     without(sound(), "mx_pp2.txt"),
     Verdict::warnings,
     {"mx_pp2.txt: missing", "imports no registry settings"}},
    {"template without placeholder",
     sound({{"mx_pp1.txt", header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Fixed]\r\n"}}),
     Verdict::warnings,
     {"placeholder New_Printer: absent", "settings would not follow the printer"}},
    {"template that is no registry file",
     sound({{"mx_pp2.txt", "[HKEY_CURRENT_USER\\New_Printer]\r\n"}}),
     Verdict::warnings,
     {"does not begin with \"Windows Registry Editor Version 5.00\""}},
    // What extraction refuses: nothing of the package is used on any PC.
    {"device name",
     sound({{"d64bit/CON", "x"}}),
     Verdict::refused,
     {"ERROR: the program refuses the package:"}},
    {"too deep",
     sound({{deep_name(33), "x"}}),
     Verdict::refused,
     {"deepest: 33 folders of at most 32", "ERROR: the program refuses the package:", "33 folders deep"}},
    {"path too long on a PC",
     sound({{"d64bit/" + std::string(180, 'n') + ".txt", "x"}}),
     Verdict::refused,
     {"longest path: 269 UTF-16 units", "more than the 259"}},
};

class PackageCheck : public ::testing::TestWithParam<Row> {};

TEST_P(PackageCheck, GivesTheVerdictAndSaysWhy) {
    const Row& row = GetParam();
    pi::test::TempDir dir;
    const fs::path zip = dir.path() / "package.zip";
    {
        pi::archive::ZipWriter writer(zip);
        // Later entries of one name replace earlier ones in the table's packages.
        std::vector<Entry> entries;
        for (const Entry& e : row.entries) {
            std::erase_if(entries, [&](const Entry& x) { return x.name == e.name; });
            entries.push_back(e);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const fs::path source = dir.path() / std::to_string(i);
            std::ofstream(source, std::ios::binary) << entries[i].bytes;
            writer.add_file(source, entries[i].name);
        }
        writer.close();
    }
    const fs::path scratch = dir.path() / "scratch";
    fs::create_directory(scratch);
    auto signature = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string first;
        in >> first;
        return pi::main::Signature{first == "signed", ""};
    };
    const pi::main::PackageReport report = pi::main::check_package(zip, scratch, signature);
    const Verdict verdict = !report.errors.empty()     ? Verdict::refused
                            : !report.warnings.empty() ? Verdict::warnings
                                                       : Verdict::usable;
    EXPECT_EQ(verdict, row.verdict) << report.text;
    for (const std::string& said : row.says)
        EXPECT_NE(report.text.find(said), std::string::npos) << "\"" << said << "\" missing:\n"
                                                             << report.text;
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageCheck, ::testing::ValuesIn(rows), pi::test::RowName());

TEST(PackageCheckInput, NotAZip) {
    pi::test::TempDir dir;
    const fs::path zip = dir.path() / "package.zip";
    std::ofstream(zip) << "not an archive";
    const auto report = pi::main::check_package(zip, dir.path(), [](const fs::path&) {
        return pi::main::Signature{true, ""};
    });
    ASSERT_EQ(report.errors.size(), 1u) << report.text;
    EXPECT_NE(report.text.find("ERROR: the program refuses the package:"), std::string::npos) << report.text;
}

// The real check, through osslsigncode: a catalogue signed with openssl's CMS (a CTL content
// type, as a catalogue has) counts as signed although no root of this machine vouches for it;
// a file of other bytes does not.
TEST(PackageCheckInput, OsslsigncodeTellsSignedCataloguesApart) {
    pi::test::TempDir dir;
    const std::string d = dir.path().string();
    std::ofstream(dir.path() / "ctl.der", std::ios::binary) << std::string("\x30\x03\x02\x01\x01", 5);
    std::ofstream(dir.path() / "plain.cat") << "plain";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test -keyout '" + d + "/k.pem' -out '" +
        d +
        "/c.pem' 2>/dev/null && openssl cms -sign -binary -nodetach -outform DER -econtent_type "
        "1.3.6.1.4.1.311.10.1 -md sha256 -in '" +
        d + "/ctl.der' -signer '" + d + "/c.pem' -inkey '" + d + "/k.pem' -out '" + d + "/signed.cat'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto check = pi::main::osslsigncode_signature_check();
    const auto signed_one = check(dir.path() / "signed.cat");
    EXPECT_TRUE(signed_one.present) << signed_one.detail;
    EXPECT_EQ(signed_one.detail, "its chain does not verify against this machine's roots");
    const auto plain = check(dir.path() / "plain.cat");
    EXPECT_FALSE(plain.present);
    EXPECT_EQ(plain.detail.rfind("osslsigncode reads none: ", 0), 0u) << plain.detail;
}

} // namespace
