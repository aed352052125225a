// The printer snapshot through the real runner against winsim's Windows PowerShell.
#include <gtest/gtest.h>

#include "sim/testing.h"
#include "support/support_file.h"

namespace {

using pi::winsim::Fault;

std::string section(const std::string& text, const std::string& title) {
    std::string head = "===== " + title + " =====\n";
    auto at = text.find(head);
    if (at == std::string::npos) return "(missing)";
    at += head.size();
    auto end = text.find("\n\n=====", at);
    if (end == std::string::npos) end = text.size() - 1; // the final line break
    return text.substr(at, end - at);
}

TEST(PrinterSnapshotOnWinsim, SectionsShowThePrintingSystemAndWhatTheScriptsWrote) {
    pi::winsim::Sim sim;
    pi::winsim::State st;
    st.printers = {{"Office", "Cirrel C300 PCL6", "10.0.0.5"}, {"annex", "Cirrel C300 PCL6", "annex.lan"}};
    st.ports = {{"10.0.0.5", "10.0.0.5", "lp1"}};
    st.drivers = {{"Cirrel C300 PCL6", "C:\\drivers\\cx.inf"}};
    sim.set_state(st);
    // Errors on standard error alone, and standard output of blank lines that hides standard error.
    sim.add_fault({.tool = "powershell",
                   .operation = "snapshot-drivers",
                   .exit_code = 1,
                   .stderr_text = "Get-PrinterDriver : Access is denied.\n"});
    sim.add_fault({.tool = "powershell",
                   .operation = "snapshot-ports",
                   .exit_code = 0,
                   .stdout_text = " \r\n\r\n",
                   .stderr_text = "WARNING: ignored\n"});

    std::string text =
        pi::support::collect_printer_snapshot(pi::support::real_bundle_system().run_powershell);

    std::string spooler = section(text, "Spooler Service");
    EXPECT_EQ(spooler.rfind("Name                : Spooler\nRequiredServices    : {RPCSS, http}\n", 0), 0u)
        << text;
    EXPECT_NE(spooler.find("\nStatus              : Running\n"), std::string::npos) << text;
    EXPECT_EQ(spooler.substr(spooler.size() - 22), "\nContainer           :") << text;
    EXPECT_EQ(
        section(text, "Installed Printers"),
        "Name       : annex\nDriverName : Cirrel C300 PCL6\nPortName   : annex.lan\nShared     : False\n"
        "Published  : False\n\nName       : Office\nDriverName : Cirrel C300 PCL6\nPortName   : 10.0.0.5\n"
        "Shared     : False\nPublished  : False")
        << text;
    EXPECT_EQ(section(text, "Installed Printer Drivers"), "Get-PrinterDriver : Access is denied.") << text;
    EXPECT_EQ(section(text, "Printer Ports"), "(no output)") << text;
    EXPECT_EQ(text.substr(text.size() - 13), "\n(no output)\n"); // one line break at the end

    std::vector<std::string> operations;
    for (const auto& c : sim.calls())
        operations.push_back(c.operation);
    EXPECT_EQ(operations, (std::vector<std::string>{"snapshot-spooler", "snapshot-printers",
                                                    "snapshot-drivers", "snapshot-ports"}));
}

} // namespace
