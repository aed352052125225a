// A workspace with a driver folder and the two registry templates, a log of its own and a fresh
// simulated printing system, for installations through the real runner and winsim.
#pragma once

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exec/runner.h"
#include "install/job.h"
#include "log/log.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace pi::test {

inline const std::string MODEL = "Cirrel M40 PCL";

// Registry keys of the tests' own, so that the real registry under Wine keeps nothing else. The
// name is drawn once per test program: programs that run at once share Wine's registry, and one
// must not delete the keys that another has just imported and is about to read.
inline const std::string TEST_KEY = "PiInstallTest" + std::to_string(std::random_device{}());
inline const std::string HKLM_TEMPLATE = "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" +
                                         TEST_KEY +
                                         "\\New_Printer]\r\n"
                                         "\"Copies\"=dword:00000002\r\n\"Printer\"=\"New_Printer\"\r\n";
inline const std::string HKCU_TEMPLATE = "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\" +
                                         TEST_KEY + "\\New_Printer]\r\n\"Paper\"=\"A4\"\r\n";

// A key below the tests' own, by the full name that reg.exe query takes.
inline std::string hklm_test_key(const std::string& sub) {
    return "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + TEST_KEY + "\\" + sub;
}
inline std::string hkcu_test_key(const std::string& sub) {
    return "HKEY_CURRENT_USER\\Software\\" + TEST_KEY + "\\" + sub;
}

// The keys the test templates write, removed from the real registry under Wine (natively they live
// in the simulation's folder).
inline void delete_test_keys() {
    if (!os::is_windows()) return;
    exec::RunOptions options;
    options.check = false;
    exec::run_process({"reg.exe", "delete", "HKLM\\SOFTWARE\\" + TEST_KEY, "/f"}, options);
    exec::run_process({"reg.exe", "delete", "HKCU\\Software\\" + TEST_KEY, "/f"}, options);
}

class InstallWorld {
  public:
    explicit InstallWorld(std::string model_name = MODEL) : model(std::move(model_name)) {
        auto state = sim.state();
        state.fast_clock = true; // the spooler's 500 ms polls cost no real time
        sim.set_state(state);
        std::filesystem::create_directories(work.path() / "d64bit");
        write_file(inf_file(), "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n\r\n"
                               "[Manufacturer]\r\n%MFG%=Cirrel,NTamd64\r\n\r\n[Cirrel.NTamd64]\r\n\"" +
                                   model + "\" = CX_M40, USBPRINT\\CirrelM40\r\n");
        write_file(work.path() / "mx_pp1.txt", HKLM_TEMPLATE);
        write_file(work.path() / "mx_pp2.txt", HKCU_TEMPLATE);
        log::open(log_file());
    }
    ~InstallWorld() {
        log::close();
        delete_test_keys();
    }

    std::filesystem::path temp_dir() const { return work.path(); }
    std::filesystem::path inf_file() const { return work.path() / "d64bit" / "cx.inf"; }
    std::filesystem::path log_file() const { return logs.path() / "install.log"; }
    std::string log_path() const { return os::utf8(log_file()); }
    std::string log_text() const { return read_file(log_file()); }

    install::InstallJob job(const std::string& printer_name, const std::string& host = "10.0.0.5") const {
        return {printer_name, host, host, "lp1", "LPR", model, os::utf8(inf_file()), true};
    }

    std::string model; // the one model the INF declares
    winsim::Sim sim;
    TempDir work, logs;
};

} // namespace pi::test
