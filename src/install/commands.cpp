#include "install/commands.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/errors.h"

namespace pi::install {

namespace {

std::string q(const std::string& value) { return "'" + exec::ps_single_quote(value) + "'"; }

// The presence queries read -Name as a wildcard pattern, so "Office [2]" would find "Office 2" and
// miss itself. A backtick before each wildcard character, and before a backtick, asks for the name
// itself. (UTF-8 continuation bytes are never ASCII, so a byte walk is safe.)
std::string literal_pattern(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '`' || c == '[' || c == ']' || c == '*' || c == '?') out += '`';
        out += c;
    }
    return out;
}

} // namespace

const char* const RESTART_SPOOLER_SCRIPT =
    "\n"
    "        $ErrorActionPreference = 'Stop'\n"
    "        $svc = Get-Service -Name Spooler\n"
    "        if ($svc.Status -eq 'Running') {\n"
    "            Restart-Service -Name Spooler -Force -ErrorAction Stop\n"
    "        }\n"
    "        else {\n"
    "            Start-Service -Name Spooler -ErrorAction Stop\n"
    "        }\n"
    "        $deadline = (Get-Date).AddSeconds(30)\n"
    "        do {\n"
    "            Start-Sleep -Milliseconds 500\n"
    "            $svc = Get-Service -Name Spooler\n"
    "        } until ($svc.Status -eq 'Running' -or (Get-Date) -ge $deadline)\n"
    "        if ($svc.Status -ne 'Running') {\n"
    "            throw 'Print Spooler did not return to Running state in time.'\n"
    "        }\n"
    "        ";

PrintingSystem::PrintingSystem(Tools tools, Timeouts limits) : tools_(std::move(tools)), limits_(limits) {}

bool PrintingSystem::query(const std::string& script) const {
    exec::RunOptions options;
    options.timeout = limits_.command;
    options.check = false;
    return tools_.run_powershell(script, options).exit_code == 0;
}

void PrintingSystem::command(const std::string& script) const {
    exec::RunOptions options;
    options.timeout = limits_.command;
    tools_.run_powershell(script, options);
}

bool PrintingSystem::printer_exists(const std::string& printer_name) const {
    return query("if (Get-Printer -Name " + q(literal_pattern(printer_name)) +
                 " -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }");
}

bool PrintingSystem::port_exists(const std::string& port_name) const {
    return query("if (Get-PrinterPort -Name " + q(literal_pattern(port_name)) +
                 " -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }");
}

bool PrintingSystem::driver_exists(const std::string& driver_name) const {
    return query("if (Get-PrinterDriver -Name " + q(literal_pattern(driver_name)) +
                 " -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }");
}

void PrintingSystem::create_lpr_port(const std::string& port_name, const std::string& host,
                                     const std::string& queue_name) const {
    command("Add-PrinterPort -Name " + q(port_name) + " -LprHostAddress " + q(host) + " -LprQueueName " +
            q(queue_name) + " -LprByteCounting -ErrorAction Stop");
}

void PrintingSystem::stage_driver(const std::string& inf_path) const {
    auto result = tools_.run_unlogged({"pnputil.exe", "/add-driver", inf_path, "/install"});
    // Success, no more items, success with a restart required, success with a restart begun.
    constexpr std::array<std::uint32_t, 4> ok{0, 259, 3010, 1641};
    if (std::find(ok.begin(), ok.end(), result.exit_code) != ok.end()) return;
    throw std::runtime_error("pnputil failed: " +
                             (result.stderr_text.empty() ? result.stdout_text : result.stderr_text));
}

void PrintingSystem::add_printer_driver(const std::string& driver_name) const {
    command("Add-PrinterDriver -Name " + q(driver_name) + " -ErrorAction Stop");
}

void PrintingSystem::add_printer_driver_with_printui(const std::string& driver_name,
                                                     const std::string& inf_path) const {
    std::string architecture = tools_.architecture();
    // PrintUI names the ARM driver environment ARM64.
    if (architecture == "ARM") architecture = "ARM64";
    exec::RunOptions options;
    options.timeout = limits_.printui_register;
    tools_.run_process({"rundll32.exe", "printui.dll,PrintUIEntry", "/ia", "/m", driver_name, "/h",
                        architecture, "/v", "Type 3 - User Mode", "/f", inf_path},
                       options);
}

void PrintingSystem::add_printer(const std::string& printer_name, const std::string& driver_name,
                                 const std::string& port_name) const {
    command("Add-Printer -Name " + q(printer_name) + " -DriverName " + q(driver_name) + " -PortName " +
            q(port_name) + " -ErrorAction Stop");
}

void PrintingSystem::set_raw_only(const std::string& printer_name) const {
    exec::RunOptions options;
    options.timeout = limits_.command;
    tools_.run_process(
        {"rundll32.exe", "printui.dll,PrintUIEntry", "/Xs", "/n", printer_name, "attributes", "+RawOnly"},
        options);
}

void PrintingSystem::restart_spooler() const { command(RESTART_SPOOLER_SCRIPT); }

void PrintingSystem::wait_for_printer(const std::string& printer_name, int timeout) const {
    const auto deadline = tools_.now() + std::chrono::seconds(timeout);
    while (tools_.now() < deadline) {
        if (printer_exists(printer_name)) return;
        tools_.sleep_for(std::chrono::seconds(1));
    }
    throw InstallError("Printer '" + printer_name +
                       "' did not reappear after the spooler refresh. See log for details.");
}

} // namespace pi::install
