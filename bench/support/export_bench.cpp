// The support-file export over a given resource folder, for timing against other ZIP writers.
//   export_bench export RESOURCE_DIR WORK_DIR DEST   writes the archive
//   export_bench stage  RESOURCE_DIR WORK_DIR STAGE  lays out the same files under STAGE
#include <cstdio>
#include <fstream>
#include <string>

#include "support/support_file.h"

namespace fs = std::filesystem;

namespace {

pi::exec::CommandResult canned_output(const std::string& script, const pi::exec::RunOptions&) {
    std::string out;
    for (int i = 0; i < 40; ++i)
        out += "Name : " + script.substr(0, 20) + " " + std::to_string(i) + "\n";
    return {0, out, ""};
}

pi::support::SupportInputs prepare(const fs::path& work) {
    fs::path app_dir = work / "app";
    fs::path log = app_dir / "Logs" / "install_20260409_101500.log";
    fs::path workspace = work / "velmor_printer_installer_bench000";
    fs::create_directories(log.parent_path());
    fs::create_directories(workspace);
    {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 2000; ++i)
            out << "2026-04-09 10:15:00,001 DEBUG: Running process: powershell.exe -NoProfile record " << i
                << "\r\n";
    }
    for (const char* reg : {"HKLM.reg", "HKCU.reg"}) {
        std::ofstream out(workspace / reg, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 300; ++i)
            out << "\"Setting" << i << "\"=dword:0000000" << i % 10 << "\r\n";
    }
    pi::support::SupportInputs in;
    in.install_summary = "No installation has been run yet.";
    in.log_file_path = log;
    in.driver_dir = pi::os::utf8(workspace / "d64bit");
    in.model_count = 2000;
    in.protocol = "LPR";
    in.queue_field = "lp1";
    in.app_dir = app_dir;
    in.temp_dir = workspace;
    in.created = pi::os::local_time_now();
    return in;
}

pi::support::BundleSystem system_for(const fs::path& work) {
    auto s = pi::support::real_bundle_system();
    s.run_powershell = canned_output;
    s.temp_folder = [work] { return work; };
    return s;
}

void link_or_copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::remove(to);
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: export_bench export|stage RESOURCE_DIR WORK_DIR OUT\n");
        return 2;
    }
    std::string mode = argv[1];
    fs::path res = pi::os::u8path(argv[2]), work = pi::os::u8path(argv[3]), out = pi::os::u8path(argv[4]);
    auto in = prepare(work);
    auto system = system_for(work);
    if (mode == "export") {
        pi::support::create_support_bundle(out, in, res, system);
        return 0;
    }
    fs::remove_all(out);
    fs::create_directories(out);
    pi::support::write_text_file(out / "summary.txt", pi::support::summary_text(in));
    pi::support::write_text_file(out / "environment.txt",
                                 pi::support::environment_text(system.environment(), in));
    pi::support::write_text_file(out / "printer_snapshot.txt",
                                 pi::support::collect_printer_snapshot(canned_output));
    link_or_copy(in.log_file_path, out / "logs" / in.log_file_path.filename());
    for (const char* reg : {"HKLM.reg", "HKCU.reg"})
        link_or_copy(in.temp_dir / reg, out / "registry" / reg);
    for (const char* name : {"mx_driver.zip", "favicon.ico", "BLK.jpg"})
        if (fs::is_regular_file(res / name)) link_or_copy(res / name, out / "resources" / name);
    return 0;
}
