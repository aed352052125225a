// A controller on a fake window, with folders in a temporary folder and a driver preparation
// the test controls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "os/os.h"
#include "test_support/files.h"
#include "test_support/gate.h"
#include "test_support/temp_dir.h"
#include "ui/app.h"
#include "ui/fake_window.h"

namespace pi::test {

inline catalogue::DriverCatalogue catalogue_of(const std::vector<std::string>& models) {
    catalogue::DriverCatalogue c;
    c.driver_dir = "/drivers/d64bit";
    for (const auto& m : models)
        c.model_to_inf[m] = "/drivers/d64bit/" + m + ".inf";
    c.all_models = models;
    return c;
}

class AppHarness {
  public:
    TempDir tmp;
    FakeWindow window;
    std::filesystem::path program_data = tmp.path() / "ProgramData";
    std::filesystem::path temp_folder = tmp.path() / "Temp";
    std::filesystem::path resources = tmp.path() / "resources";
    bool windows = true;
    bool hold_preparation = false; // the worker waits at the gate
    std::function<catalogue::DriverCatalogue()> preparation = [] {
        return catalogue_of({"Model A", "Model B"});
    };
    std::function<void(const std::filesystem::path&)> open_folder = [this](const std::filesystem::path& p) {
        opened.push_back(p);
    };
    Gate gate;
    std::atomic<int> preparations{0};
    std::vector<std::filesystem::path> prepared_in;
    std::vector<std::filesystem::path> opened;
    std::unique_ptr<ui::PrinterInstallerApp> app;

    AppHarness() {
        std::filesystem::create_directories(temp_folder);
        std::filesystem::create_directories(resources);
    }
    ~AppHarness() {
        // The worker uses this harness: let it finish before anything goes away.
        gate.open();
        if (app) await_preparation();
        app.reset();
        log::close();
    }

    ui::AppSystem system() {
        ui::AppSystem s;
        s.folders.get_env = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "ProgramData") return os::utf8(program_data);
            return std::nullopt;
        };
        s.folders.temp_folder = [this] { return temp_folder; };
        s.is_windows = [this] { return windows; };
        s.resource_path = [this](const std::string& name) { return resources / name; };
        s.prepare_drivers = [this](const std::filesystem::path& temp_dir) {
            {
                std::lock_guard lock(prepared_mutex_);
                prepared_in.push_back(temp_dir);
            }
            ++preparations;
            if (hold_preparation) gate.wait();
            return preparation();
        };
        s.open_folder = [this](const std::filesystem::path& p) { open_folder(p); };
        return s;
    }

    ui::PrinterInstallerApp& start() {
        app = std::make_unique<ui::PrinterInstallerApp>(window, system());
        return *app;
    }
    // Starts and runs the event loop until driver preparation has ended either way.
    ui::PrinterInstallerApp& start_and_prepare() {
        start();
        finish_preparation();
        return *app;
    }
    void finish_preparation() {
        gate.open();
        await_preparation();
    }
    void await_preparation() { pi::test::await_preparation(window, *app); }
    void await_installation() { pi::test::await_installation(window, *app); }

    std::string log_text() const { return read_file(app->log_file_path); }
    // Lines of the log after the time stamp ("INFO: ...").
    std::vector<std::string> log_records() const {
        std::vector<std::string> out;
        std::istringstream in(log_text());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto at = line.find(',');
            if (line.size() > 24 && at == 19) line = line.substr(24);
            out.push_back(line);
        }
        return out;
    }
    int count_records(const std::string& record) const {
        int n = 0;
        for (const auto& r : log_records())
            n += r == record;
        return n;
    }
    std::string log_path() const { return os::utf8(app->log_file_path); }

  private:
    std::mutex prepared_mutex_;
};

} // namespace pi::test
