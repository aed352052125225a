// The printing-system operations: each runs one Windows tool with a fixed script or argument
// vector. Values have passed the request's checks; they enter scripts only through
// ps_single_quote and argument vectors unchanged. The presence queries also escape the wildcard
// characters of their name, so that each matches that name alone.
#pragma once

#include <string>

#include "install/tools.h"

namespace pi::install {

// The spooler restart script, exactly as sent.
extern const char* const RESTART_SPOOLER_SCRIPT;

class PrintingSystem {
  public:
    explicit PrintingSystem(Tools tools = real_tools(), Timeouts limits = {});

    // Presence queries: any exit code other than 0 means absent and is no failure.
    bool printer_exists(const std::string& printer_name) const;
    bool port_exists(const std::string& port_name) const;
    bool driver_exists(const std::string& driver_name) const;

    void create_lpr_port(const std::string& port_name, const std::string& host,
                         const std::string& queue_name) const;
    // pnputil /add-driver <inf> /install. Throws std::runtime_error "pnputil failed: ..." for an exit
    // code other than 0, 259, 3010 and 1641.
    void stage_driver(const std::string& inf_path) const;
    void add_printer_driver(const std::string& driver_name) const;
    void add_printer_driver_with_printui(const std::string& driver_name, const std::string& inf_path) const;
    void add_printer(const std::string& printer_name, const std::string& driver_name,
                     const std::string& port_name) const;
    void set_raw_only(const std::string& printer_name) const;
    void restart_spooler() const;
    // Polls printer_exists once a second until it answers yes; InstallError once `timeout` seconds
    // have passed. A query begun before the deadline runs to its end.
    void wait_for_printer(const std::string& printer_name, int timeout = 45) const;

    const Tools& tools() const { return tools_; }
    const Timeouts& limits() const { return limits_; }

  private:
    bool query(const std::string& script) const;
    void command(const std::string& script) const;

    Tools tools_;
    Timeouts limits_;
};

} // namespace pi::install
