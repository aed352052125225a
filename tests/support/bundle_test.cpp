#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#include "archive/zip.h"
#include "sim/plant_link.h"
#include "support/support_file.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << pi::os::utf8(p);
}

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::vector<std::string> scratch_folders(const fs::path& temp) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(temp)) {
        std::string name = pi::os::utf8(e.path().filename());
        if (name.rfind("velmor_support_file_", 0) == 0) found.push_back(name);
    }
    return found;
}

// The local time of a file's mtime, as the DOS fields of a ZIP entry hold it (2-second steps).
struct DosTime {
    int year, month, day, hour, minute, second;
    auto operator<=>(const DosTime&) const = default;
};
std::ostream& operator<<(std::ostream& o, const DosTime& t) {
    return o << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
             << t.second;
}
DosTime from_entry(const pi::archive::ZipEntry& e) {
    return {1980 + (e.dos_date >> 9), (e.dos_date >> 5) & 15, e.dos_date & 31,
            e.dos_time >> 11,         (e.dos_time >> 5) & 63, (e.dos_time & 31) * 2};
}
DosTime local_dos_time(std::time_t t) {
    std::tm tm = *std::localtime(&t);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2};
}
std::time_t mtime_of(const fs::path& p) {
    using namespace std::chrono;
    auto sys = file_clock::to_sys(fs::last_write_time(p));
    return system_clock::to_time_t(time_point_cast<system_clock::duration>(sys));
}
void set_mtime(const fs::path& p, std::time_t t) {
    using namespace std::chrono;
    fs::last_write_time(p, file_clock::from_sys(sys_seconds{seconds{t}}));
}

const char* const missing_message = "powershell.exe: The system cannot find the file specified.";

// A run of the installer laid out in a temporary folder: the log, the workspace with or
// without registry files, the resource folder and an empty system temp folder for the scratch.
class SupportBundle : public ::testing::Test {
  public:
    pi::test::TempDir root;
    fs::path temp = root.path() / "tmp";
    fs::path workspace = root.path() / "tmp" / "velmor_printer_installer_abcd1234";
    fs::path resources = root.path() / "app";
    fs::path app_dir = root.path() / "ProgramData" / "Velmor" / "PrinterInstaller";
    fs::path log_file = app_dir / "Logs" / "install_20260409_101500.log";
    std::vector<std::vector<std::string>> scratch_seen; // scratch folder contents at each script

    void SetUp() override {
        for (const auto& d : {workspace, resources, log_file.parent_path(), app_dir / "SupportFiles"})
            fs::create_directories(d);
        write_bytes(log_file, "2026-04-09 10:15:00,001 INFO: Installer started\r\n"
                              "2026-04-09 10:15:00,002 INFO: App version: 2026.04.09.2\r\n");
        write_bytes(resources / "mx_driver.zip", random_bytes(300000, 1));
        write_bytes(resources / "favicon.ico", random_bytes(1500, 2) + std::string(4000, '\0'));
        write_bytes(resources / "BLK.jpg", random_bytes(20000, 3));
        set_mtime(resources / "mx_driver.zip", 1709213862); // spread over years and seasons
        set_mtime(resources / "favicon.ico", 1262304000);
        set_mtime(resources / "BLK.jpg", 1751374800);
        set_mtime(log_file, 1775729700);
    }

    void add_registry_files() {
        write_bytes(workspace / "HKLM.reg", "\xFF\xFE" + random_bytes(600, 4));
        write_bytes(workspace / "HKCU.reg", "\xFF\xFE" + random_bytes(400, 5));
        set_mtime(workspace / "HKLM.reg", 1775729722);
        set_mtime(workspace / "HKCU.reg", 1775729724);
    }

    pi::support::SupportInputs inputs() const {
        pi::support::SupportInputs in;
        in.install_summary = "No installation has been run yet.";
        in.log_file_path = log_file;
        in.driver_dir = pi::os::utf8(workspace / "d64bit");
        in.model_count = 3;
        in.protocol = "LPR";
        in.queue_field = "lp1";
        in.app_dir = app_dir;
        in.temp_dir = workspace;
        in.created = {2026, 4, 9, 10, 16, 5, 250};
        return in;
    }

    static pi::support::EnvironmentFacts facts() {
        pi::support::EnvironmentFacts f;
        f.computer_name = "PC-0815";
        f.user_name = "admin";
        f.os = "Windows 10 10.0.19045 SP0";
        f.machine = "AMD64";
        f.processor = "Intel64 Family 6 Model 85 Stepping 7, GenuineIntel";
        f.runtime = "C++ runtime: GCC 12.2.0, libstdc++ 20220819";
        f.executable = "C:\\Velmor\\PrinterInstaller.exe";
        f.admin = true;
        return f;
    }

    // Windows PowerShell that cannot be started, as on a machine without it.
    pi::support::BundleSystem system_without_powershell() {
        pi::support::BundleSystem s;
        s.run_powershell = [this](const std::string&,
                                  const pi::exec::RunOptions&) -> pi::exec::CommandResult {
            std::vector<std::string> seen;
            for (const auto& dir : scratch_folders(temp))
                for (const auto& e : fs::directory_iterator(temp / pi::os::u8path(dir)))
                    seen.push_back(dir.substr(0, 20) + "/" + pi::os::utf8(e.path().filename()));
            std::sort(seen.begin(), seen.end());
            scratch_seen.push_back(seen);
            throw std::runtime_error(missing_message);
        };
        s.environment = facts;
        s.temp_folder = [this] { return temp; };
        return s;
    }

    std::vector<std::string> names_in(const fs::path& zip) {
        std::vector<std::string> names;
        for (const auto& e : pi::archive::read_central_directory(zip))
            names.push_back(e.name);
        return names;
    }
};

TEST_F(SupportBundle, WithoutPowerShellTheExportStillSucceedsAndEveryFileIsInTheArchive) {
    add_registry_files();
    // A name with non-ASCII characters and blanks, in a folder that does not exist yet, where
    // an earlier file of that name is replaced.
    fs::path dest = root.path() / pi::os::u8path("Support B\xC3\xBCro") / "new" / "printer support.zip";
    fs::create_directories(dest.parent_path());
    write_bytes(dest, std::string(100000, 'x'));
    fs::remove_all(dest.parent_path());
    fs::path dest2 = root.path() / "Existing" / "bundle.zip";
    fs::create_directories(dest2.parent_path());
    write_bytes(dest2, std::string(100000, 'x'));

    for (const auto& d : {dest, dest2}) {
        SCOPED_TRACE(pi::os::utf8(d));
        std::time_t before = std::time(nullptr);
        EXPECT_EQ(pi::support::create_support_bundle(d, inputs(), resources, system_without_powershell()), d);
        std::time_t after = std::time(nullptr);
        EXPECT_TRUE(scratch_folders(temp).empty());

        auto entries = pi::archive::read_central_directory(d);
        std::vector<std::string> want_names = {"summary.txt",
                                               "environment.txt",
                                               "printer_snapshot.txt",
                                               "logs/install_20260409_101500.log",
                                               "registry/HKLM.reg",
                                               "registry/HKCU.reg",
                                               "resources/mx_driver.zip",
                                               "resources/favicon.ico",
                                               "resources/BLK.jpg"};
        ASSERT_EQ(names_in(d), want_names);
        for (const auto& e : entries)
            EXPECT_EQ(e.method, 8) << e.name;

        // Sources kept their times; the three texts were written during the export.
        std::vector<fs::path> sources = {log_file,
                                         workspace / "HKLM.reg",
                                         workspace / "HKCU.reg",
                                         resources / "mx_driver.zip",
                                         resources / "favicon.ico",
                                         resources / "BLK.jpg"};
        for (std::size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(from_entry(entries[3 + i]), local_dos_time(mtime_of(sources[i])))
                << entries[3 + i].name;
        for (std::size_t i = 0; i < 3; ++i) {
            // However long the export took. A file's time may lag the clock by a tick, hence a
            // second's grace before it.
            DosTime t = from_entry(entries[i]);
            EXPECT_LE(local_dos_time(before - 1), t) << entries[i].name;
            EXPECT_LE(t, local_dos_time(after)) << entries[i].name;
        }

        pi::test::TempDir out;
        pi::archive::extract_zip(d, out.path());
        for (std::size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(pi::test::read_file(out.path() / pi::os::u8path(want_names[3 + i])),
                      pi::test::read_file(sources[i]))
                << want_names[3 + i];
        EXPECT_EQ(pi::test::read_file(out.path() / "summary.txt"),
                  "Velmor Printer Installer Support file\r\nCreated: 2026-04-09T10:16:05.000250\r\n"
                  "App version: 2026.04.09.2\r\n\r\nNo installation has been run yet.\r\n\r\nLog path: " +
                      pi::os::utf8(log_file) + "\r\nDriver directory: " + pi::os::utf8(workspace / "d64bit") +
                      "\r\nModel count: 3\r\nSelected protocol: LPR\r\nCurrent printer name field: \r\n"
                      "Current printer host field: \r\nCurrent queue field: lp1");
        EXPECT_EQ(
            pi::test::read_file(out.path() / "environment.txt"),
            "Computer Name: PC-0815\r\nUser Name: admin\r\nOS: Windows 10 10.0.19045 SP0\r\n"
            "Machine: AMD64\r\nProcessor: Intel64 Family 6 Model 85 Stepping 7, GenuineIntel\r\n"
            "C++ runtime: GCC 12.2.0, libstdc++ 20220819\r\nExecutable: C:\\Velmor\\PrinterInstaller.exe\r\n"
            "Frozen...: \r\nAdmin: True\r\nApp data dir: " +
                pi::os::utf8(app_dir) + "\r\nTemp dir: " + pi::os::utf8(workspace));
        std::string failed = std::string(": ") + missing_message;
        EXPECT_EQ(pi::test::read_file(out.path() / "printer_snapshot.txt"),
                  "===== Spooler Service =====\r\nFailed to collect Spooler Service" + failed +
                      "\r\n\r\n===== Installed Printers =====\r\nFailed to collect Installed Printers" +
                      failed +
                      "\r\n\r\n===== Installed Printer Drivers =====\r\nFailed to collect Installed Printer "
                      "Drivers" +
                      failed + "\r\n\r\n===== Printer Ports =====\r\nFailed to collect Printer Ports" +
                      failed + "\r\n");
    }
    // While the scripts ran, the scratch folder held the two texts written before them.
    ASSERT_EQ(scratch_seen.size(), 8u);
    for (const auto& seen : scratch_seen)
        EXPECT_EQ(seen, (std::vector<std::string>{"velmor_support_file_/environment.txt",
                                                  "velmor_support_file_/summary.txt"}));
}

TEST_F(SupportBundle, EntriesAreAddedOnlyWhenTheirSourceIsThere) {
    struct Case {
        const char* what;
        void (*arrange)(SupportBundle&);
        std::vector<std::string> want;
    } cases[] = {
        {"before any installation: no registry files",
         [](SupportBundle&) {},
         {"summary.txt", "environment.txt", "printer_snapshot.txt", "logs/install_20260409_101500.log",
          "resources/mx_driver.zip", "resources/favicon.ico", "resources/BLK.jpg"}},
        {"one registry file, no log, no icon, a folder in place of the driver package",
         [](SupportBundle& t) {
             write_bytes(t.workspace / "HKCU.reg", "\xFF\xFEx");
             fs::remove(t.log_file);
             fs::remove(t.resources / "favicon.ico");
             fs::remove(t.resources / "mx_driver.zip");
             fs::create_directory(t.resources / "mx_driver.zip");
         },
         {"summary.txt", "environment.txt", "printer_snapshot.txt", "registry/HKCU.reg",
          "resources/BLK.jpg"}},
        {"empty resource folder",
         [](SupportBundle& t) {
             t.add_registry_files();
             for (const char* n : {"mx_driver.zip", "favicon.ico", "BLK.jpg"})
                 fs::remove(t.resources / n);
         },
         {"summary.txt", "environment.txt", "printer_snapshot.txt", "logs/install_20260409_101500.log",
          "registry/HKLM.reg", "registry/HKCU.reg"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(resources);
        for (const char* n : {"HKLM.reg", "HKCU.reg"})
            fs::remove(workspace / n);
        SetUp();
        cases[i].arrange(*this);
        fs::path dest = root.path() / ("case" + std::to_string(i) + ".zip");
        pi::support::create_support_bundle(dest, inputs(), resources, system_without_powershell());
        EXPECT_EQ(names_in(dest), cases[i].want) << "case " << i << ": " << cases[i].what;
        EXPECT_TRUE(scratch_folders(temp).empty()) << "case " << i;
    }
}

TEST_F(SupportBundle, AnUnwritableDestinationFailsAndLeavesNoScratchFolder) {
    write_bytes(root.path() / "blocker", "a file where a folder should be");
    fs::create_directories(root.path() / "taken.zip" / "inside");
    struct Case {
        const char* what;
        fs::path dest;
    } cases[] = {
        {"a file in place of the destination's folder", root.path() / "blocker" / "bundle.zip"},
        {"a folder at the destination", root.path() / "taken.zip"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_ANY_THROW(pi::support::create_support_bundle(cases[i].dest, inputs(), resources,
                                                            system_without_powershell()))
            << "case " << i << ": " << cases[i].what;
        EXPECT_TRUE(scratch_folders(temp).empty()) << "case " << i;
    }
    EXPECT_EQ(pi::test::read_file(root.path() / "blocker"), "a file where a folder should be");
    EXPECT_TRUE(fs::is_directory(root.path() / "taken.zip" / "inside"));
}

// A failure after some entries were added (here the log is a folder) leaves the file the user
// chose to replace as it was, and nothing beside it.
TEST_F(SupportBundle, AFailedExportKeepsTheFileThatWasThere) {
    fs::path dest = root.path() / "out" / "bundle.zip";
    fs::create_directories(dest.parent_path());
    const std::string earlier = random_bytes(5000, 6);
    write_bytes(dest, earlier);
    fs::remove(log_file);
    fs::create_directories(log_file / "inside");
    EXPECT_ANY_THROW(
        pi::support::create_support_bundle(dest, inputs(), resources, system_without_powershell()));
    EXPECT_EQ(pi::test::read_file(dest), earlier);
    std::vector<fs::path> left(fs::directory_iterator(dest.parent_path()), fs::directory_iterator{});
    EXPECT_EQ(left, std::vector<fs::path>{dest});
    EXPECT_TRUE(scratch_folders(temp).empty());
}

// While the scripts run, someone with a hand in the scratch folder's parent plants a link in it,
// or swaps the whole folder for a link: what the link leads to survives the scratch folder's
// removal, and on Windows the held folder cannot be swapped at all.
TEST_F(SupportBundle, LinksPlantedDuringTheExportLeaveTheirTargetsAlone) {
    for (bool swap : {false, true}) {
        fs::path parent = root.path() / (swap ? "swap" : "plant");
        fs::path outside = root.path() / (swap ? "outside_swap" : "outside_plant");
        fs::create_directories(parent);
        fs::create_directories(outside / "sub");
        write_bytes(outside / "keep.txt", "theirs");
        write_bytes(outside / "sub" / "keep2.txt", "theirs too");
        bool planted = false, renamed = false;
        auto system = system_without_powershell();
        system.temp_folder = [parent] { return parent; };
        system.run_powershell = [&](const std::string&,
                                    const pi::exec::RunOptions&) -> pi::exec::CommandResult {
            auto found = scratch_folders(parent);
            if (!planted && found.size() == 1) {
                planted = true;
                fs::path scratch = parent / pi::os::u8path(found[0]);
                std::error_code ec;
                if (swap) {
                    fs::rename(scratch, root.path() / "moved", ec);
                    renamed = !ec;
                    if (renamed) pi::winsim::plant_link(scratch, outside);
                } else {
                    pi::winsim::plant_link(scratch / "planted", outside);
                }
            }
            throw std::runtime_error(missing_message);
        };
        // Natively the swap succeeds and the export cannot find its texts any more.
        bool exported = true;
        try {
            pi::support::create_support_bundle(root.path() / "out.zip", inputs(), resources, system);
        } catch (const std::exception&) {
            exported = false;
        }
        EXPECT_TRUE(exported || (swap && !pi::os::is_windows())) << swap;
        EXPECT_TRUE(planted) << swap;
        EXPECT_EQ(pi::test::read_file(outside / "keep.txt"), "theirs") << swap;
        EXPECT_EQ(pi::test::read_file(outside / "sub" / "keep2.txt"), "theirs too") << swap;
        if (pi::os::is_windows()) {
            EXPECT_FALSE(swap && renamed) << "the scratch folder was not held";
        } else {
            EXPECT_EQ(scratch_folders(parent).size(), swap ? 1u : 0u) << swap;
        }
        for (const auto& name : scratch_folders(parent)) {
            fs::path scratch = parent / pi::os::u8path(name);
            pi::winsim::remove_planted_link(swap ? scratch : scratch / "planted");
        }
    }
}

// A hard link planted at a text's name while the scripts run would have the text written into
// the file it leads to: the text is written to a file made new instead.
TEST_F(SupportBundle, AHardLinkPlantedInTheScratchFolderIsNotWrittenThrough) {
    fs::path outside = root.path() / "theirs.txt";
    write_bytes(outside, "theirs");
    bool planted = false;
    auto system = system_without_powershell();
    system.run_powershell = [&](const std::string&, const pi::exec::RunOptions&) -> pi::exec::CommandResult {
        auto found = scratch_folders(temp);
        if (!planted && found.size() == 1) {
            std::error_code ec;
            fs::create_hard_link(outside, temp / pi::os::u8path(found[0]) / "printer_snapshot.txt", ec);
            planted = !ec;
        }
        throw std::runtime_error(missing_message);
    };
    pi::support::create_support_bundle(root.path() / "out.zip", inputs(), resources, system);
    ASSERT_TRUE(planted);
    EXPECT_EQ(pi::test::read_file(outside), "theirs");
}

// Readers that no one here wrote accept the archive. They exist only natively.
TEST_F(SupportBundle, OtherZipReadersAcceptTheArchive) {
    add_registry_files();
    fs::path dest = root.path() / "out" / "bundle.zip";
    pi::support::create_support_bundle(dest, inputs(), resources, system_without_powershell());
    if (pi::os::is_windows()) GTEST_SKIP() << "unzip and python3 are Linux tools";
    std::string quoted = "'" + pi::os::utf8(dest) + "'";
    int ran = 0;
    for (std::string tool : {"unzip", "python3"}) {
        if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) continue;
        std::string cmd = tool == "unzip" ? "unzip -tq " + quoted : "python3 -m zipfile -t " + quoted;
        EXPECT_EQ(std::system((cmd + " >/dev/null").c_str()), 0) << cmd;
        ++ran;
    }
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        // Names, order, method, times and contents as Python reads them, against the sources.
        fs::path expected = root.path() / "expected";
        fs::create_directory(expected);
        auto in = inputs();
        pi::support::write_text_file(expected / "summary.txt", pi::support::summary_text(in));
        pi::support::write_text_file(expected / "environment.txt",
                                     pi::support::environment_text(facts(), in));
        std::vector<std::pair<std::string, fs::path>> want = {
            {"summary.txt", expected / "summary.txt"},
            {"environment.txt", expected / "environment.txt"},
            {"printer_snapshot.txt", fs::path()},
            {"logs/install_20260409_101500.log", log_file},
            {"registry/HKLM.reg", workspace / "HKLM.reg"},
            {"registry/HKCU.reg", workspace / "HKCU.reg"},
            {"resources/mx_driver.zip", resources / "mx_driver.zip"},
            {"resources/favicon.ico", resources / "favicon.ico"},
            {"resources/BLK.jpg", resources / "BLK.jpg"},
        };
        std::string script =
            "import sys,zipfile\n"
            "z=zipfile.ZipFile(sys.argv[1])\n"
            "src=sys.argv[2:]\n"
            "for n,i in enumerate(z.infolist()):\n"
            "  same='-' if not src[n] else str(open(src[n],'rb').read()==z.read(i))\n"
            "  print(i.filename, i.compress_type, '%d-%d-%d %d:%d:%d' % i.date_time, same)\n";
        fs::path py = root.path() / "list.py";
        write_bytes(py, script);
        fs::path listing = root.path() / "listing.txt";
        std::string cmd = "python3 '" + pi::os::utf8(py) + "' " + quoted;
        for (const auto& w : want)
            cmd += " '" + pi::os::utf8(w.second) + "'";
        ASSERT_EQ(std::system((cmd + " > '" + pi::os::utf8(listing) + "'").c_str()), 0) << cmd;
        auto entries = pi::archive::read_central_directory(dest);
        ASSERT_EQ(entries.size(), want.size());
        std::istringstream lines(pi::test::read_file(listing));
        std::string line;
        std::size_t n = 0;
        for (; std::getline(lines, line); ++n) {
            ASSERT_LT(n, want.size()) << line;
            auto t = from_entry(entries[n]);
            std::string want_line = want[n].first + " 8 " + std::to_string(t.year) + "-" +
                                    std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
                                    std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                                    std::to_string(t.second) + " " + (want[n].second.empty() ? "-" : "True");
            EXPECT_EQ(line, want_line) << "entry " << n;
        }
        EXPECT_EQ(n, want.size());
    }
    if (ran == 0) GTEST_SKIP() << "neither unzip nor python3 is installed";
}

} // namespace
