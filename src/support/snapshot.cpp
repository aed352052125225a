#include <exception>
#include <vector>

#include "log/log.h"
#include "support/support_file.h"
#include "text/text.h"

namespace pi::support {

namespace {

struct Section {
    const char* title;
    const char* script;
};

constexpr Section sections[] = {
    {"Spooler Service", "Get-Service -Name Spooler | Format-List *"},
    {"Installed Printers",
     "Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published"},
    {"Installed Printer Drivers",
     "Get-PrinterDriver | Sort-Object Name | Format-List Name,PrinterEnvironment,MajorVersion"},
    {"Printer Ports", "Get-PrinterPort | Sort-Object Name | Format-List "
                      "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor"},
};

// Standard error counts only when standard output is empty, even when output is all blanks.
std::string content_of(const exec::CommandResult& r) {
    const std::string& chosen = !r.stdout_text.empty() ? r.stdout_text : r.stderr_text;
    std::string trimmed = text::trim(chosen);
    return trimmed.empty() ? "(no output)" : trimmed;
}

} // namespace

std::string collect_printer_snapshot(const PowerShellRunner& run_powershell) {
    exec::RunOptions options;
    options.timeout = 60;
    options.check = false;
    std::string out;
    for (const Section& s : sections) {
        std::string content;
        try {
            content = content_of(run_powershell(s.script, options));
        } catch (...) {
            content = std::string("Failed to collect ") + s.title + ": " +
                      log::message_of(std::current_exception());
        }
        out += std::string("===== ") + s.title + " =====\n" + content + "\n\n";
    }
    // Items joined by LF: the last empty item leaves one line break at the end, not two.
    out.pop_back();
    return out;
}

} // namespace pi::support
