// One run of the program for the fault table: the window controller on a fake window, its
// folders in a fresh temporary folder, a driver package of the test's own in the resource
// folder, the real driver preparation, runner and installation against a fresh winsim.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "archive/zip_builder.h"
#include "catalogue/catalogue.h"
#include "exec/runner.h"
#include "log/log.h"
#include "os/os.h"
#include "sim/testing.h"
#include "test_support/temp_dir.h"
#include "ui/app.h"
#include "ui/fake_window.h"

namespace pi::test {

inline const std::string MODEL = "Cirrel F10 PCL";

// Keys of this test's own, removed from the real registry under Wine after each run.
inline const std::string HKLM_TEMPLATE = "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\PiFaultTable\\New_Printer]\r\n"
                                         "\"Printer\"=\"New_Printer\"\r\n";
inline const std::string HKCU_TEMPLATE = "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\PiFaultTable\\New_Printer]\r\n"
                                         "\"Paper\"=\"A4\"\r\n";

inline void delete_fault_table_keys() {
    if (!os::is_windows()) return;
    exec::RunOptions options;
    options.check = false;
    exec::run_process({"reg.exe", "delete", "HKLM\\SOFTWARE\\PiFaultTable", "/f"}, options);
    exec::run_process({"reg.exe", "delete", "HKCU\\Software\\PiFaultTable", "/f"}, options);
}

inline std::vector<RawEntry> standard_entries() {
    return {{"d64bit/", ""},
            {"d64bit/cx.inf",
             "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n\r\n[Cirrel.NTamd64]\r\n\"" +
                 MODEL + "\" = CX_F10, USBPRINT\\CirrelF10\r\n"},
            {"mx_pp1.txt", HKLM_TEMPLATE},
            {"mx_pp2.txt", HKCU_TEMPLATE}};
}

// Bytes that do not compress, the same in every run.
inline std::string noise(std::size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Everything below a folder as (relative path -> kind and content), to compare before and after.
using Tree = std::map<std::string, std::string>;

class Rig {
  public:
    TempDir root;
    std::filesystem::path program_data = root.path() / "ProgramData";
    // Deep enough that an entry climbing three folders out of the workspace still lands in root.
    std::filesystem::path temp_folder = root.path() / "sys" / "tmp";
    std::filesystem::path resources = root.path() / "resources";
    std::string architecture = "x64";
    FakeWindow window;
    winsim::Sim sim;
    std::unique_ptr<ui::PrinterInstallerApp> app;

    explicit Rig(const std::string& package = build_zip(standard_entries())) {
        std::filesystem::create_directories(temp_folder);
        std::filesystem::create_directories(resources);
        if (!package.empty()) write_file(resources / "mx_driver.zip", package);
        auto state = sim.state();
        state.fast_clock = true; // the spooler's 500 ms polls cost no real time
        sim.set_state(state);
        delete_fault_table_keys();
    }
    ~Rig() {
        // Workers use the controller: let them end before it goes.
        if (app) {
            await_preparation();
            await_installation();
        }
        app.reset();
        log::close();
        delete_fault_table_keys();
    }

    ui::AppSystem system() {
        ui::AppSystem s;
        s.folders.get_env = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "ProgramData") return os::utf8(program_data);
            return std::nullopt;
        };
        s.folders.temp_folder = [this] { return temp_folder; };
        s.is_windows = [] { return true; };
        s.resource_path = [this](const std::string& name) { return resources / name; };
        std::string arch = architecture;
        std::filesystem::path zip = resources / "mx_driver.zip";
        s.prepare_drivers = [zip, arch](const std::filesystem::path& temp_dir) {
            return catalogue::prepare_drivers(temp_dir, zip, [arch] { return arch; });
        };
        s.open_folder = [](const std::filesystem::path&) {};
        return s;
    }

    // Constructs the controller and runs its event loop until driver preparation has ended.
    ui::PrinterInstallerApp& start() {
        app = std::make_unique<ui::PrinterInstallerApp>(window, system());
        app->install_tools.architecture = [arch = architecture] { return arch; };
        await_preparation();
        return *app;
    }
    void await_preparation() { pi::test::await_preparation(window, *app); }
    void await_installation() { pi::test::await_installation(window, *app); }

    std::filesystem::path workspace() const { return app->temp_dir; }
    std::string log_path() const { return os::utf8(app->log_file_path); }
    std::string log_text() const { return read_file(app->log_file_path); }

    // Fills the form, selects the model and presses "Install Printer"; runs the event loop until
    // the installation has finished.
    void install(const std::string& name, const std::string& host = "10.0.0.9",
                 const std::string& queue = "lp1") {
        window.set_text(ui::Control::name_entry, name);
        window.set_text(ui::Control::ip_entry, host);
        window.set_text(ui::Control::queue_entry, queue);
        auto items = window.items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == MODEL) window.select(i);
        window.commands.install_printer();
        await_installation();
    }

    // Everything below root except the workspace and the log file.
    Tree outside_workspace() const {
        namespace fs = std::filesystem;
        Tree tree;
        fs::path ws = app ? app->temp_dir : fs::path();
        fs::path log = app ? app->log_file_path : fs::path();
        for (auto it = fs::recursive_directory_iterator(root.path());
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::path& p = it->path();
            if (!ws.empty() && p == ws) {
                it.disable_recursion_pending();
                continue;
            }
            if (p == log) continue;
            std::string rel = os::utf8(p.lexically_relative(root.path()));
            if (it->is_symlink())
                tree[rel] = "link " + os::utf8(fs::read_symlink(p));
            else if (it->is_directory())
                tree[rel] = "folder";
            else
                tree[rel] = "file " + read_file(p);
        }
        return tree;
    }
};

// The lines of the log file without their time stamps, e.g. "ERROR: Installation failed: ...".
inline std::vector<std::string> log_lines(const std::string& text) {
    std::vector<std::string> out;
    // A line end at the very end leaves an empty last line, as it does in the log.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 24 && line[19] == ',' && line[23] == ' ') line = line.substr(24);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// The ERROR record "{prefix}{exc}" and the failure details that follow it: the record's lines,
// then "Failure details:" and at least one line naming the failure's type and its message.
inline ::testing::AssertionResult has_error_with_details(const std::string& log, const std::string& prefix,
                                                         const std::string& exc) {
    std::vector<std::string> lines = log_lines(log);
    std::vector<std::string> record = log_lines(prefix + exc);
    record[0] = "ERROR: " + record[0];
    int found = 0;
    for (std::size_t i = 0; i + record.size() < lines.size(); ++i) {
        if (!std::equal(record.begin(), record.end(), lines.begin() + static_cast<std::ptrdiff_t>(i)))
            continue;
        ++found;
        std::size_t d = i + record.size();
        if (lines[d] != "Failure details:")
            return ::testing::AssertionFailure() << "no failure details after the ERROR record: " << lines[d];
        // "  <type>: <message>", the message's later lines following unindented.
        const std::string first = log_lines(exc)[0];
        bool named = false;
        for (std::size_t k = d + 1; k < lines.size() && !named; ++k) {
            const std::string& l = lines[k];
            named = l.rfind("  ", 0) == 0 && l.size() >= first.size() + 2 &&
                    l.compare(l.size() - first.size() - 2, std::string::npos, ": " + first) == 0;
        }
        if (!named)
            return ::testing::AssertionFailure() << "failure details do not name the failure: " << exc;
    }
    if (found != 1)
        return ::testing::AssertionFailure() << found << " ERROR records \"" << prefix << exc << "\" in:\n"
                                             << log;
    return ::testing::AssertionSuccess();
}

inline std::vector<std::string> ps_args(const std::string& script) {
    return {"powershell.exe", "-NoProfile",      "-ExecutionPolicy",
            "Bypass",         "-EncodedCommand", exec::encode_powershell(script)};
}

inline std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// The time-out failure's form of the argument vector: ['a', 'b'], each backslash doubled.
inline std::string listed(const std::vector<std::string>& args) {
    std::string s = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a;
        for (char c : args[i])
            a += c == '\\' ? std::string("\\\\") : std::string(1, c);
        s += (i ? ", '" : "'") + a + "'";
    }
    return s + "]";
}

inline std::string failed(const std::vector<std::string>& args, int code, const std::string& detail) {
    return "Command failed with exit code " + std::to_string(code) + ": " + joined(args) + "\n" + detail;
}
inline std::string timed_out(const std::vector<std::string>& args, int seconds) {
    return "Command '" + listed(args) + "' timed out after " + std::to_string(seconds) + " seconds";
}

// The message of a program that cannot be started, as the runner passes it on.
inline std::string not_found() {
    return std::make_error_code(std::errc::no_such_file_or_directory).message();
}

// The tools on PATH without one of them (natively; under Wine the tools live in the system folder).
inline void without_tool(Rig& r, const std::string& missing) {
    namespace fs = std::filesystem;
    fs::path dir = r.root.path() / "partial-tools";
    fs::create_directories(dir);
    for (std::string name : {"powershell.exe", "pnputil.exe", "rundll32.exe", "reg.exe"})
        if (name != missing) fs::create_symlink(fs::canonical(winsim::tools_dir() / name), dir / name);
    winsim::set_env("PATH", os::utf8(dir));
}

inline void expect_inputs_enabled(const FakeWindow& w, bool enabled, const std::string& row) {
    for (ui::Control c :
         {ui::Control::name_entry, ui::Control::ip_entry, ui::Control::queue_entry, ui::Control::search_entry,
          ui::Control::model_listbox, ui::Control::install_button, ui::Control::bundle_button})
        EXPECT_EQ(w.is_enabled(c), enabled) << row << ": control " << static_cast<int>(c);
    EXPECT_TRUE(w.is_enabled(ui::Control::log_button)) << row;
    EXPECT_TRUE(w.is_enabled(ui::Control::close_button)) << row;
    EXPECT_FALSE(w.progress_running) << row;
}

} // namespace pi::test
