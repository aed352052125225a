#include <gtest/gtest.h>

#include <fstream>

#include "archive/zip.h"
#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"
#include "os/sha256.h"
#include "sim/plant_link.h"
#include "support.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pi::catalogue::DriverCatalogue;
using pi::catalogue::find_driver_directory;
using pi::catalogue::prepare_drivers;
using Names = std::vector<std::string>;
using pi::os::utf8;

std::string file_sha256(const fs::path& file) { return pi::os::sha256_hex(pi::test::read_file(file)); }

struct Entry {
    std::string name;
    std::string bytes;
};

std::string inf(const Names& models) {
    std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n\r\n[Cirrel.NTamd64]\r\n";
    for (const auto& m : models)
        text += "\"" + m + "\" = INSTALL, USBPRINT\\Cirrel\r\n";
    text += "\r\n[Strings]\r\nCRL=\"Cirrel\"\r\n";
    return pi::test::utf16le_bom(text);
}

// A package at `root`/package.zip (staged in `root`/stage) and an empty workspace beside it.
class Package {
  public:
    explicit Package(const std::vector<Entry>& entries) {
        const fs::path stage = dir_.path() / "stage";
        pi::archive::ZipWriter zip(zip_path());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            fs::path source = stage / std::to_string(i);
            pi::test::write_bytes(source, entries[i].bytes);
            zip.add_file(source, entries[i].name);
        }
        zip.close();
        fs::create_directory(workspace());
    }
    fs::path zip_path() const { return dir_.path() / "package.zip"; }
    fs::path workspace() const { return dir_.path() / "velmor_printer_installer_test"; }
    fs::path log_file() const { return dir_.path() / "test.log"; }

    DriverCatalogue prepare(const std::string& arch, const std::optional<std::string>& pin = std::nullopt,
                            const std::function<void()>& between_check_and_use = nullptr) const {
        return prepare_drivers(
            workspace(), zip_path(), [arch] { return arch; }, pin, between_check_and_use);
    }

  private:
    pi::test::TempDir dir_;
};

// Keeps the log open in a file of its own for one test.
class LogCapture {
  public:
    explicit LogCapture(const fs::path& file) : file_(file) { pi::log::open(file); }
    ~LogCapture() { pi::log::close(); }
    std::vector<std::string> records() const { return pi::test::log_records(file_); }

  private:
    fs::path file_;
};

TEST(PrepareDrivers, UnpacksScansAndLogsInOrder) {
    Package p(
        {{"favicon.ico", "icon"},
         {"mx_pp1.txt", "Windows Registry Editor Version 5.00\r\n"},
         {"mx_pp2.txt", "Windows Registry Editor Version 5.00\r\n"},
         {"d64bit/OEMSETUP.inf", inf({"Cirrel CX-2100 PCL6", "Cirrel CX-1000 PS", "Cirrel CX-2100 PCL6"})},
         {"d64bit/CX2100.GPD", "\"Cirrel Not An INF\" = x\r\n"},
         {"d64bit/OEMSETUP.inf.bak", inf({"Cirrel Backup"})},
         {"d64bit/.inf", inf({"Cirrel Hidden"})},
         {"d64bit/sub/DEEP.INF", inf({"Cirrel Deep"})},
         {"arm64/OEMSETUP.INF", inf({"Cirrel Arm"})}});
    LogCapture log(p.log_file());
    DriverCatalogue c = p.prepare("x64");

    const std::string driver_dir = utf8(p.workspace() / "d64bit");
    const std::string oemsetup = utf8(p.workspace() / "d64bit" / "OEMSETUP.inf");
    EXPECT_EQ(c.driver_dir, driver_dir);
    EXPECT_EQ(c.all_models, (Names{"Cirrel CX-1000 PS", "Cirrel CX-2100 PCL6"}));
    EXPECT_EQ(c.model_to_inf, (std::map<std::string, std::string>{{"Cirrel CX-1000 PS", oemsetup},
                                                                  {"Cirrel CX-2100 PCL6", oemsetup}}));
    EXPECT_EQ(log.records(),
              (Names{"INFO: Copying driver zip to temp dir: " + utf8(p.workspace() / "mx_driver.zip"),
                     "INFO: Extracting driver zip", "INFO: Detected architecture: x64",
                     "INFO: Found 2 models in driver directory " + driver_dir}));
    // The copy stays beside what was unpacked; the templates are at the workspace's root.
    EXPECT_EQ(pi::test::read_file(p.workspace() / "mx_driver.zip"), pi::test::read_file(p.zip_path()));
    EXPECT_TRUE(fs::is_regular_file(p.workspace() / "mx_pp1.txt"));
    EXPECT_TRUE(fs::is_regular_file(p.workspace() / "arm64" / "OEMSETUP.INF"));
}

TEST(PrepareDrivers, Arm64FolderAndUpperCaseInfName) {
    Package p({{"d64bit/OEMSETUP.inf", inf({"Cirrel X64 Only"})},
               {"arm64/OEMSETUP.INF", inf({"Cirrel CX-2100 PCL6"})}});
    DriverCatalogue c = p.prepare("ARM64");
    EXPECT_EQ(c.driver_dir, utf8(p.workspace() / "arm64"));
    EXPECT_EQ(c.all_models, Names{"Cirrel CX-2100 PCL6"});
    EXPECT_EQ(c.model_to_inf.at("Cirrel CX-2100 PCL6"), utf8(p.workspace() / "arm64" / "OEMSETUP.INF"));
}

TEST(PrepareDrivers, LastInfByLowerCasedNameWins) {
    // By raw byte order "B.inf" comes before "a.inf"; lower-cased, "b.inf" comes last.
    Package p({{"Drivers/D64BIT/B.inf", inf({"Cirrel Shared", "Cirrel Only B"})},
               {"Drivers/D64BIT/a.inf", inf({"Cirrel Shared", "cirrel shared", "Cirrel Only A"})},
               {"Drivers/D64BIT/0.txt", "text"}});
    DriverCatalogue c = p.prepare("x64");
    const fs::path dir = p.workspace() / "Drivers" / "D64BIT";
    EXPECT_EQ(c.driver_dir, utf8(dir));
    EXPECT_EQ(c.all_models, (Names{"Cirrel Only A", "Cirrel Only B", "Cirrel Shared", "cirrel shared"}));
    EXPECT_EQ(c.model_to_inf.at("Cirrel Shared"), utf8(dir / "B.inf"));
    EXPECT_EQ(c.model_to_inf.at("cirrel shared"), utf8(dir / "a.inf"));
    EXPECT_EQ(c.model_to_inf.size(), c.all_models.size());
}

Names models(const std::string& prefix, int count) {
    Names names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + " " + std::to_string(i));
    return names;
}

// Models are counted once however many INF files declare them.
TEST(PrepareDrivers, TakesAsManyModelsAsTheCapAllows) {
    Names b = models("Cirrel B", 40000);
    b.push_back("Cirrel A 0");
    Package p({{"d64bit/a.inf", inf(models("Cirrel A", 60000))}, {"d64bit/b.inf", inf(b)}});
    EXPECT_EQ(p.prepare("x64").all_models.size(), 100000u);
}

TEST(PrepareDrivers, FailuresAfterUnpacking) {
    struct Case {
        std::vector<Entry> entries;
        std::string arch;
        std::string message; // "{driver_dir}" stands for the workspace's d64bit folder
    };
    const std::vector<Entry> shipped = {{"mx_pp1.txt", "x"},
                                        {"d64bit/OEMSETUP.inf", inf({"Cirrel CX-2100 PCL6"})},
                                        {"arm64/OEMSETUP.INF", inf({"Cirrel CX-2100 PCL6"})}};
    const Case cases[] = {
        {shipped, "x86", "Unsupported architecture: x86"},
        {shipped, "Unknown", "Unsupported architecture: Unknown"},
        {shipped, "ARM", "Could not find driver folder for architecture 'ARM' under extracted folder."},
        {{{"mx_pp1.txt", "x"},
          {"d64bit/readme.txt", "\"Cirrel X\" = 1"},
          {"d64bit/sub/OEMSETUP.inf", inf({"Cirrel X"})}},
         "x64",
         "No printer models were discovered in: {driver_dir}"},
        {{{"mx_pp1.txt", "x"}, {"d64bit/OEMSETUP.inf", inf({"%MODEL%", "ab"})}},
         "x64",
         "No printer models were discovered in: {driver_dir}"},
        {{{"mx_pp1.txt", "x"},
          {"d64bit/a.inf", inf(models("Cirrel A", 60000))},
          {"d64bit/b.inf", inf(models("Cirrel B", 40001))}},
         "x64",
         "The driver package declares more than 100000 printer models, which no real driver does: "
         "{driver_dir}"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Package p(cases[i].entries);
        std::string expected = cases[i].message;
        if (auto at = expected.find("{driver_dir}"); at != std::string::npos)
            expected.replace(at, 12, utf8(p.workspace() / "d64bit"));
        try {
            p.prepare(cases[i].arch);
            ADD_FAILURE() << "case " << i << ": no failure";
        } catch (const pi::InstallError& e) {
            EXPECT_EQ(std::string(e.what()), expected) << "case " << i;
        }
        EXPECT_TRUE(fs::is_regular_file(p.workspace() / "mx_driver.zip")) << "case " << i;
        EXPECT_TRUE(fs::is_regular_file(p.workspace() / "mx_pp1.txt")) << "case " << i;
    }
}

// Bytes that deflate cannot shrink, so that the package is copied in several chunks.
std::string incompressible(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint64_t x = 88172645463325252u;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    return bytes;
}

TEST(PrepareDrivers, PinnedPackageIsTakenOnlyWithItsDigest) {
    const std::vector<Entry> entries = {{"d64bit/OEMSETUP.inf", inf({"Cirrel CX-2100 PCL6"})},
                                        {"d64bit/DRIVER.DLL", incompressible(6u << 20)}};
    Package p(entries);
    const std::string digest = file_sha256(p.zip_path());
    {
        LogCapture log(p.log_file());
        EXPECT_EQ(p.prepare("x64", digest).all_models, Names{"Cirrel CX-2100 PCL6"});
        const auto records = log.records();
        ASSERT_GE(records.size(), 3u);
        // The digest is known once the copy is whole; the unpacking follows the copy.
        EXPECT_EQ(records[1], "INFO: Extracting driver zip");
        EXPECT_EQ(records[2],
                  "INFO: Driver package is the one this release ships with (SHA-256 " + digest + ")");
    }

    // Any other digest: a release's pin of another package, or this package with one bit changed.
    for (bool change_package : {false, true}) {
        SCOPED_TRACE(change_package ? "a bit of the package changed" : "another digest pinned");
        Package q(entries);
        std::string pin = file_sha256(q.zip_path());
        if (change_package) {
            std::string bytes = pi::test::read_file(q.zip_path());
            bytes[bytes.size() / 2] ^= 1;
            pi::test::write_bytes(q.zip_path(), bytes);
        } else {
            pin[0] = pin[0] == '0' ? '1' : '0';
        }
        const std::string found = file_sha256(q.zip_path());
        ASSERT_NE(found, pin);
        LogCapture log(q.log_file());
        try {
            q.prepare("x64", pin);
            ADD_FAILURE() << "taken";
        } catch (const pi::InstallError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The driver package is not the one this release of Printer Installer ships with, so "
                      "it was not used.\nPackage: " +
                          utf8(q.zip_path()) + "\nExpected SHA-256: " + pin + "\nFound SHA-256: " + found +
                          "\nUnpack the release ZIP again into a folder that only administrators can "
                          "change, and start PrinterInstaller.exe from there.");
        }
        // Refused before anything unpacked was looked at; the copy and what was unpacked removed.
        EXPECT_TRUE(fs::is_empty(q.workspace()));
        EXPECT_EQ(log.records(),
                  (Names{"INFO: Copying driver zip to temp dir: " + utf8(q.workspace() / "mx_driver.zip"),
                         "INFO: Extracting driver zip"}));
    }
}

// What is unpacked is the copy that was checked: another package moved to the copy's name after
// the check (or, on Windows, written into it) is not what gets unpacked.
TEST(PrepareDrivers, UnpacksTheCopyThatWasChecked) {
    Package p({{"d64bit/OEMSETUP.inf", inf({"Cirrel Checked"})}});
    Package other({{"d64bit/OEMSETUP.inf", inf({"Cirrel Swapped In"})}});
    const fs::path copy = p.workspace() / "mx_driver.zip";
    bool renamed = false, written = false;
    auto swap = [&] {
        fs::path staged = p.workspace() / "staged.zip";
        fs::copy_file(other.zip_path(), staged);
        std::error_code ec;
        fs::rename(staged, copy, ec);
        renamed = !ec;
        fs::remove(staged, ec);
        if (pi::os::is_windows()) {
            // POSIX has no sharing modes to refuse this; Windows must.
            std::ofstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
            written = out && out << pi::test::read_file(other.zip_path()) && out.flush();
        }
    };
    LogCapture log(p.log_file());
    EXPECT_EQ(p.prepare("x64", file_sha256(p.zip_path()), swap).all_models, Names{"Cirrel Checked"});
    if (pi::os::is_windows()) {
        EXPECT_FALSE(renamed) << "another file was moved to the held copy's name";
        EXPECT_FALSE(written) << "the held copy was written";
    }
}

// A package cut short while it is copied ends preparation with the copy's failure, and nothing
// waits for the bytes that never come. Windows refuses the cut: the package is open without write
// sharing, so there it is prepared whole.
TEST(PrepareDrivers, APackageCutShortWhileItIsCopiedFails) {
    Package p({{"d64bit/OEMSETUP.inf", inf({"Cirrel CX-2100 PCL6"})},
               {"d64bit/DRIVER.DLL", incompressible(3u << 20)}});
    bool cut = false;
    auto cut_short = [&] {
        std::error_code ec;
        fs::resize_file(p.zip_path(), 1000, ec);
        cut = !ec;
    };
    try {
        EXPECT_EQ(p.prepare("x64", std::nullopt, cut_short).all_models, Names{"Cirrel CX-2100 PCL6"});
        EXPECT_FALSE(cut) << "a package cut short was taken";
    } catch (const fs::filesystem_error& e) {
        EXPECT_TRUE(cut);
        EXPECT_NE(std::string(e.what()).find("the file changed while it was copied"), std::string::npos)
            << e.what();
    }
}

TEST(PrepareDrivers, MissingPackage) {
    pi::test::TempDir dir;
    const fs::path zip = dir.path() / "mx_driver.zip";
    const fs::path workspace = dir.path() / "workspace";
    fs::create_directory(workspace);
    try {
        prepare_drivers(workspace, zip, [] { return std::string("x64"); });
        ADD_FAILURE() << "no failure";
    } catch (const pi::FileNotFound& e) {
        EXPECT_EQ(std::string(e.what()), "Driver zip not found at: " + utf8(zip));
    }
    EXPECT_TRUE(fs::is_empty(workspace));
}

TEST(PrepareDrivers, CorruptPackageIsTheArchiveFailure) {
    pi::test::TempDir dir;
    const fs::path zip = dir.path() / "package.zip";
    pi::test::write_bytes(zip, "PK\x03\x04 this is not a whole archive");
    EXPECT_THROW(prepare_drivers(dir.path(), zip, [] { return std::string("x64"); }), pi::archive::ZipError);
}

TEST(FindDriverDirectory, FirstFolderOfAPreOrderWalk) {
    pi::test::TempDir dir;
    const fs::path ws = dir.path();
    // Ten folders each holding a match one level down, and one match directly in the workspace:
    // a pre-order walk returns whichever the file system lists first, with its own match.
    for (int i = 0; i < 10; ++i)
        fs::create_directories(ws / ("x" + std::to_string(i)) / "inner" / "D64bit");
    fs::create_directories(ws / "d64BIT" / "d64bit");
    pi::test::write_bytes(ws / "x0" / "d64bit", "a file of that name is no folder");
    fs::path first = fs::directory_iterator(ws)->path();
    fs::path expected = first.filename() == "d64BIT" ? first : first / "inner" / "D64bit";
    EXPECT_EQ(find_driver_directory(ws, "d64bit"), utf8(expected));
    EXPECT_EQ(find_driver_directory(ws, "D64BIT"), utf8(expected));
    EXPECT_EQ(find_driver_directory(ws, "arm"), std::nullopt);
    EXPECT_EQ(find_driver_directory(ws / "missing", "d64bit"), std::nullopt);
}

TEST(FindDriverDirectory, LinksToFoldersAreNotFollowed) {
    pi::test::TempDir dir;
    fs::create_directories(dir.path() / "elsewhere" / "arm64");
    fs::create_directories(dir.path() / "ws");
    const fs::path links[] = {dir.path() / "ws" / "link", dir.path() / "ws" / "arm64"};
    if (!pi::winsim::plant_link(links[0], dir.path() / "elsewhere") ||
        !pi::winsim::plant_link(links[1], dir.path() / "elsewhere" / "arm64"))
        GTEST_SKIP() << "no folder links here";
    EXPECT_EQ(find_driver_directory(dir.path() / "ws", "arm64"), std::nullopt);
    for (const auto& link : links)
        pi::winsim::remove_planted_link(link);
}

} // namespace

namespace {

// The build's own path; under Wine the Linux root is drive Z:.
fs::path built_file(const char* path) {
    std::string p = path;
    if (pi::os::is_windows() && !p.empty() && p[0] == '/') p = "Z:" + p;
    return pi::os::u8path(p);
}

TEST(ShippedPackage, DeclaresTheSameModelsForBothArchitectures) {
    Names first;
    for (const char* arch : {"x64", "ARM64"}) {
        pi::test::TempDir dir;
        DriverCatalogue c = prepare_drivers(dir.path(), built_file(PI_DRIVER_ZIP), [arch] { return arch; });
        const std::string inf_name = std::string(arch) == "x64" ? "OEMSETUP.inf" : "OEMSETUP.INF";
        EXPECT_GE(c.all_models.size(), 24u) << arch;
        EXPECT_EQ(c.model_to_inf.size(), c.all_models.size()) << arch;
        for (const auto& [model, path] : c.model_to_inf) {
            EXPECT_EQ(model.rfind("Cirrel ", 0), 0u) << model;
            EXPECT_EQ(fs::path(pi::os::u8path(path)).filename(), inf_name) << path;
        }
        if (first.empty()) first = c.all_models;
        EXPECT_EQ(c.all_models, first) << arch;
        for (const char* name : {"mx_pp1.txt", "mx_pp2.txt"}) {
            std::string text = pi::catalogue::read_text_with_fallbacks(dir.path() / name);
            EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << name;
            EXPECT_NE(text.find("New_Printer"), std::string::npos) << name;
        }
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "favicon.ico"));
    }
    EXPECT_NE(std::find(first.begin(), first.end(), "Cirrel CX-2100 PCL6"), first.end());
}

} // namespace
