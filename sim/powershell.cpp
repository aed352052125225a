// powershell.exe: the installer's scripts against the simulated printing system.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <thread>

#include "sim/script.h"
#include "sim/session.h"
#include "sim/tools.h"
#include "sim/wildcard.h"
#include "text/text.h"

namespace pi::winsim {

namespace {

using Object = std::vector<std::pair<std::string, std::string>>;

// Format-List: each object's properties as "Name : value", names padded to one width.
std::string format_list(const std::vector<Object>& objects) {
    if (objects.empty()) return "";
    std::string s = "\n";
    for (const auto& o : objects) {
        std::size_t width = 0;
        for (const auto& p : o)
            width = std::max(width, p.first.size());
        s += "\n";
        for (const auto& [name, value] : o)
            s += name + std::string(width - name.size(), ' ') + " : " + value + "\n";
    }
    return s + "\n\n";
}

// Windows PowerShell's error record for a failed command of a one-line script.
std::string error_record(const std::string& script, const std::string& cmdlet, const std::string& message,
                         const std::string& category, const std::string& error_id) {
    return cmdlet + " : " + message + "\nAt line:1 char:1\n+ " + script + "\n+ " +
           std::string(text::code_point_count(script), '~') + "\n    + CategoryInfo          : " + category +
           ": (MSFT_Printer:ROOT/StandardCimv2/MSFT_Printer) [" + cmdlet +
           "], CimException\n    + FullyQualifiedErrorId : " + error_id + "," + cmdlet + "\n";
}

template <class T, class Name> void sort_by_name(std::vector<T>& v, Name name) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        auto la = text::lower(name(a)), lb = text::lower(name(b));
        return la != lb ? la < lb : name(a) < name(b);
    });
}

// -Name of the presence queries is a wildcard pattern.
template <class T> bool any_named(const std::vector<T>& items, const WildcardPattern& pattern) {
    return std::any_of(items.begin(), items.end(), [&](const T& i) { return pattern.matches(i.name); });
}

std::string yes_no(bool b) { return b ? "True" : "False"; }

// A status read of the service, as Get-Service makes it.
SpoolerStatus read_spooler_status(State& st) {
    if (st.spooler_status == SpoolerStatus::start_pending && st.pending_polls > 0 && --st.pending_polls == 0)
        st.spooler_status = SpoolerStatus::running;
    return st.spooler_status;
}

class Clock {
  public:
    explicit Clock(bool fast) : fast_(fast) {}
    std::chrono::milliseconds now() const {
        if (fast_) return virtual_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(std::chrono::milliseconds d) {
        if (fast_)
            virtual_ += d;
        else
            std::this_thread::sleep_for(d);
    }

  private:
    bool fast_;
    std::chrono::milliseconds virtual_{0};
};

// What one script does, once the spooler check has let it through.
struct Run {
    Session& session;
    State& st;
    const std::string& text;
    const std::vector<std::string>& v;
    const std::optional<Fault>& fault;
    const char* cmdlet;
    ScriptKind kind;
};

std::uint32_t restart_spooler(const Run& c) {
    Session& s = c.session;
    State& st = c.st;
    const std::optional<Fault>& f = c.fault;
    if (st.spooler_status == SpoolerStatus::running) {
        ++st.spooler_restarts;
    } else {
        ++st.spooler_starts;
    }
    int polls = f ? f->spooler_polls : 0;
    if (polls < 0) {
        st.spooler_status = SpoolerStatus::stopped;
        st.pending_polls = 0;
    } else if (polls > 0) {
        st.spooler_status = SpoolerStatus::start_pending;
        st.pending_polls = polls;
    } else {
        st.spooler_status = SpoolerStatus::running;
        st.pending_polls = 0;
    }
    // The printers are listed again only once the restarted spooler has loaded them.
    for (auto& p : st.printers) {
        p.hidden_queries = 0;
        if (f && f->hide > 0 && (f->hide_printer.empty() || same_name(f->hide_printer, p.name)))
            p.hidden_queries = f->hide;
    }
    s.save();
    Clock clock(st.fast_clock);
    auto deadline = clock.now() + std::chrono::seconds(30);
    SpoolerStatus status;
    do {
        clock.sleep(std::chrono::milliseconds(500));
        status = read_spooler_status(st);
        s.save();
    } while (status != SpoolerStatus::running && clock.now() < deadline);
    if (status == SpoolerStatus::running) return 0;
    const std::string msg = "Print Spooler did not return to Running state in time.";
    err(msg + "\nAt line:16 char:13\n+             throw '" + msg + "'\n+             " +
        std::string(msg.size() + 8, '~') + "\n    + CategoryInfo          : OperationStopped: (" + msg +
        ":String) [], RuntimeException\n    + FullyQualifiedErrorId : " + msg + "\n");
    return 1;
}

// -Name of the presence queries is a wildcard pattern; an invalid one is PowerShell's error.
std::optional<WildcardPattern> name_pattern(const Run& c) {
    auto pattern = WildcardPattern::parse(c.v[0]);
    if (!pattern)
        err(error_record(c.text, c.cmdlet, "The specified wildcard character pattern is not valid: " + c.v[0],
                         "NotSpecified", "RuntimeException"));
    return pattern;
}

std::uint32_t printer_exists(const Run& c) {
    auto pattern = name_pattern(c);
    if (!pattern) return 1;
    // A printer the restarted spooler has not listed yet is missed by this query.
    bool listed = false, changed = false;
    for (auto& p : c.st.printers) {
        if (!pattern->matches(p.name)) continue;
        if (p.hidden_queries > 0) {
            --p.hidden_queries;
            changed = true;
        } else {
            listed = true;
        }
    }
    if (changed) c.session.save();
    return listed ? 0 : 1;
}

std::uint32_t port_exists(const Run& c) {
    auto pattern = name_pattern(c);
    return pattern && any_named(c.st.ports, *pattern) ? 0 : 1;
}

std::uint32_t driver_exists(const Run& c) {
    auto pattern = name_pattern(c);
    return pattern && any_named(c.st.drivers, *pattern) ? 0 : 1;
}

std::uint32_t add_port(const Run& c) {
    const auto& v = c.v;
    if (c.st.find_port(v[0])) {
        err(error_record(c.text, c.cmdlet, "The specified port already exists.", "ResourceExists",
                         "HRESULT 0x80070b7"));
        return 1;
    }
    if (c.kind == ScriptKind::add_lpr_port)
        c.st.ports.push_back({v[0], v[1], v[2], 515, true, "LPR Port"});
    else
        c.st.ports.push_back({v[0], v[1], "", std::stoi(v[2]), false, "TCPMON.DLL"});
    c.session.save();
    return 0;
}

std::uint32_t add_printer_driver(const Run& c) {
    if (c.st.find_driver(c.v[0])) return 0;
    const StagedInf* inf = c.st.staged_declaring(c.v[0]);
    if (!inf) {
        err(error_record(c.text, c.cmdlet, "The specified driver does not exist in the driver store.",
                         "ObjectNotFound", "HRESULT 0x80070705"));
        return 1;
    }
    c.st.drivers.push_back({c.v[0], inf->inf_path, "Windows x64", 3});
    c.session.save();
    return 0;
}

std::uint32_t add_printer(const Run& c) {
    const auto& v = c.v;
    const char* problem = c.st.find_printer(v[0])   ? "The specified printer already exists."
                          : !c.st.find_driver(v[1]) ? "The specified driver does not exist."
                          : !c.st.find_port(v[2])   ? "The specified port does not exist."
                                                    : nullptr;
    if (problem) {
        err(error_record(c.text, c.cmdlet, problem, "NotSpecified", "HRESULT 0x80070709"));
        return 1;
    }
    c.st.printers.push_back({v[0], v[1], v[2], false, 0});
    c.session.save();
    return 0;
}

std::uint32_t snapshot_spooler(const Run& c) {
    SpoolerStatus status = read_spooler_status(c.st);
    c.session.save();
    out(format_list({{{"Name", "Spooler"},
                      {"RequiredServices", "{RPCSS, http}"},
                      {"CanPauseAndContinue", "False"},
                      {"CanShutdown", "False"},
                      {"CanStop", yes_no(status == SpoolerStatus::running)},
                      {"DisplayName", "Print Spooler"},
                      {"DependentServices", "{}"},
                      {"MachineName", "."},
                      {"ServiceName", "Spooler"},
                      {"ServicesDependedOn", "{RPCSS, http}"},
                      {"ServiceHandle", ""},
                      {"Status", status_name(status)},
                      {"ServiceType", "Win32OwnProcess, InteractiveProcess"},
                      {"StartType", "Automatic"},
                      {"Site", ""},
                      {"Container", ""}}}));
    return 0;
}

std::uint32_t snapshot_printers(const Run& c) {
    auto printers = c.st.printers;
    sort_by_name(printers, [](const Printer& p) { return p.name; });
    std::vector<Object> objs;
    for (const auto& p : printers)
        objs.push_back({{"Name", p.name},
                        {"DriverName", p.driver},
                        {"PortName", p.port},
                        {"Shared", "False"},
                        {"Published", "False"}});
    out(format_list(objs));
    return 0;
}

std::uint32_t snapshot_drivers(const Run& c) {
    auto drivers = c.st.drivers;
    sort_by_name(drivers, [](const Driver& d) { return d.name; });
    std::vector<Object> objs;
    for (const auto& d : drivers)
        objs.push_back({{"Name", d.name},
                        {"PrinterEnvironment", d.environment},
                        {"MajorVersion", std::to_string(d.major_version)}});
    out(format_list(objs));
    return 0;
}

std::uint32_t snapshot_ports(const Run& c) {
    auto ports = c.st.ports;
    sort_by_name(ports, [](const Port& p) { return p.name; });
    std::vector<Object> objs;
    for (const auto& p : ports)
        objs.push_back({{"Name", p.name},
                        {"PrinterHostAddress", p.host},
                        {"PortNumber", std::to_string(p.number)},
                        {"LprQueueName", p.queue},
                        {"PortMonitor", p.monitor}});
    out(format_list(objs));
    return 0;
}

// What the spooler being down does to a script.
enum class WithoutSpooler {
    works,       // the service commands
    finds_none,  // the presence queries: -ErrorAction SilentlyContinue keeps them quiet
    unreachable, // the print-management commands fail with the spooler's error record
};

// A script kind's handler, HANDLERS[kind]: the build fails while a kind has none or one is out of place.
struct Handler {
    ScriptKind kind;
    const char* cmdlet;
    WithoutSpooler without_spooler;
    std::uint32_t (*run)(const Run&);
};

constexpr Handler HANDLERS[] = {
    {ScriptKind::printer_exists, "Get-Printer", WithoutSpooler::finds_none, printer_exists},
    {ScriptKind::port_exists, "Get-PrinterPort", WithoutSpooler::finds_none, port_exists},
    {ScriptKind::driver_exists, "Get-PrinterDriver", WithoutSpooler::finds_none, driver_exists},
    {ScriptKind::add_lpr_port, "Add-PrinterPort", WithoutSpooler::unreachable, add_port},
    {ScriptKind::add_raw_port, "Add-PrinterPort", WithoutSpooler::unreachable, add_port},
    {ScriptKind::add_printer_driver, "Add-PrinterDriver", WithoutSpooler::unreachable, add_printer_driver},
    {ScriptKind::add_printer, "Add-Printer", WithoutSpooler::unreachable, add_printer},
    {ScriptKind::restart_spooler, "Restart-Service", WithoutSpooler::works, restart_spooler},
    {ScriptKind::snapshot_spooler, "Get-Service", WithoutSpooler::works, snapshot_spooler},
    {ScriptKind::snapshot_printers, "Get-Printer", WithoutSpooler::unreachable, snapshot_printers},
    {ScriptKind::snapshot_drivers, "Get-PrinterDriver", WithoutSpooler::unreachable, snapshot_drivers},
    {ScriptKind::snapshot_ports, "Get-PrinterPort", WithoutSpooler::unreachable, snapshot_ports},
};

constexpr bool handlers_indexed_by_kind() {
    for (std::size_t k = 0; k < std::size(HANDLERS); ++k)
        if (static_cast<std::size_t>(HANDLERS[k].kind) != k) return false;
    return std::size(HANDLERS) == SCRIPT_KINDS;
}
static_assert(handlers_indexed_by_kind(),
              "HANDLERS holds one handler for each script kind, in the kinds' order");

std::uint32_t run_script(Session& s, const std::string& text, const Script& sc) {
    State& st = s.state();
    auto f = s.begin(operation_name(sc.kind), sc.values);
    if (f && f->replaces_operation()) return fault_exit(*f);
    const Handler* h = &HANDLERS[static_cast<std::size_t>(sc.kind)];
    if (!st.spooler_running() && h->without_spooler != WithoutSpooler::works) {
        if (h->without_spooler == WithoutSpooler::finds_none) return 1;
        err(error_record(text, h->cmdlet, SPOOLER_UNREACHABLE, "NotSpecified", "HRESULT 0x800706ba"));
        return 1;
    }
    return h->run({s, st, text, sc.values, f, h->cmdlet, sc.kind});
}

} // namespace

std::uint32_t powershell_main(const Args& args) {
    if (args.size() != 6 || args[1] != "-NoProfile" || args[2] != "-ExecutionPolicy" || args[3] != "Bypass" ||
        args[4] != "-EncodedCommand") {
        err("winsim powershell: expected -NoProfile -ExecutionPolicy Bypass -EncodedCommand <script>\n");
        return 1;
    }
    Session s("powershell");
    auto text = decode_encoded_command(args[5]);
    if (!text) {
        s.begin("unknown", {args[5]});
        err("winsim powershell: -EncodedCommand is not Base64 of UTF-16LE text\n");
        return 1;
    }
    auto sc = read_script(*text);
    if (!sc) {
        s.begin("unknown", {*text});
        err("winsim powershell: unsupported script:\n" + *text + "\n");
        return 1;
    }
    return run_script(s, *text, *sc);
}

} // namespace pi::winsim
