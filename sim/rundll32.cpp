// rundll32.exe printui.dll,PrintUIEntry: driver installation from an INF (/ia), printer
// attributes (/Xs) and the properties dialog (/e). Any other entry point goes to the original
// rundll32 kept beside this one as rundll32-wine.exe, when there is one.
#include <filesystem>
#include <map>

#include "os/os.h"
#include "sim/inf.h"
#include "sim/platform.h"
#include "sim/session.h"
#include "sim/tools.h"
#include "text/text.h"

namespace pi::winsim {

namespace {

// The flags after the entry point: "/x value" pairs, bare flags, and trailing words.
struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> words;
};

Options read_options(const Args& args, const std::vector<std::string>& with_value) {
    Options o;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string a = args[i];
        if (a.size() > 1 && a[0] == '/') {
            bool takes = false;
            for (const auto& w : with_value)
                takes |= a == w;
            if (takes && i + 1 < args.size()) {
                o.values[a] = args[++i];
            } else {
                o.values[a] = "";
            }
        } else {
            o.words.push_back(a);
        }
    }
    return o;
}

std::optional<std::string> environment_of(const std::string& arch) {
    auto a = text::ascii_lower(arch);
    if (a == "x64") return "Windows x64";
    if (a == "arm64") return "Windows ARM64";
    if (a == "x86") return "Windows NT x86";
    return std::nullopt;
}

std::uint32_t spooler_unreachable() {
    err(std::string("winsim rundll32: ") + SPOOLER_UNREACHABLE + "\n");
    return 1722; // RPC_S_SERVER_UNAVAILABLE
}

std::uint32_t install_driver(const Options& o) {
    Session s("rundll32");
    auto get = [&](const char* k) { return o.values.count(k) ? o.values.at(k) : std::string(); };
    std::string model = get("/m"), arch = get("/h"), version = get("/v"), inf = get("/f");
    auto f = s.begin("install-driver", {model, arch, version, inf});
    if (f && f->replaces_operation()) return fault_exit(*f);
    if (!s.state().spooler_running()) return spooler_unreachable();
    auto env = environment_of(arch);
    if (model.empty() || inf.empty() || !env || version != "Type 3 - User Mode") {
        err("winsim rundll32: /ia needs /m <model> /h <x64|ARM64|x86> /v \"Type 3 - User Mode\" /f <inf>\n");
        return 1;
    }
    auto content = read_text(os::u8path(inf));
    bool declared = false;
    if (content)
        for (const auto& m : inf_models(*content))
            declared |= m == model;
    if (!declared) {
        err("winsim rundll32: the INF " + inf + " declares no driver \"" + model + "\"\n");
        return 1;
    }
    State& st = s.state();
    if (Driver* d = st.find_driver(model)) {
        d->inf_path = inf;
        d->environment = *env;
    } else {
        st.drivers.push_back({model, inf, *env, 3});
    }
    s.save();
    return 0;
}

std::uint32_t set_attributes(const Options& o) {
    Session s("rundll32");
    std::string printer = o.values.count("/n") ? o.values.at("/n") : "";
    auto f = s.begin("set-attributes", [&] {
        std::vector<std::string> v{printer};
        v.insert(v.end(), o.words.begin(), o.words.end());
        return v;
    }());
    if (f && f->replaces_operation()) return fault_exit(*f);
    if (!s.state().spooler_running()) return spooler_unreachable();
    if (o.words.size() != 2 || o.words[0] != "attributes" || o.words[1] != "+RawOnly") {
        err("winsim rundll32: /Xs supports only: attributes +RawOnly\n");
        return 1;
    }
    Printer* p = s.state().find_printer(printer);
    if (!p) {
        err("winsim rundll32: no printer named \"" + printer + "\"\n");
        return 1801; // ERROR_INVALID_PRINTER_NAME
    }
    p->raw_only = true;
    s.save();
    return 0;
}

std::uint32_t open_properties(const Options& o) {
    Session s("rundll32");
    std::string printer = o.values.count("/n") ? o.values.at("/n") : "";
    auto f = s.begin("open-properties", {printer});
    if (f && f->replaces_operation()) return fault_exit(*f);
    if (!s.state().spooler_running()) return spooler_unreachable();
    return s.state().find_printer(printer) ? 0 : 1801;
}

} // namespace

std::uint32_t rundll32_main(const Args& args) {
    if (args.size() < 2 || text::ascii_lower(args[1]) != "printui.dll,printuientry") {
        auto original = os::executable_path().parent_path() / "rundll32-wine.exe";
        std::error_code ec;
        if (std::filesystem::exists(original, ec)) return run_and_wait(original, command_line_tail());
        err("winsim rundll32: only printui.dll,PrintUIEntry is simulated\n");
        return 1;
    }
    Options o = read_options(args, {"/m", "/h", "/v", "/f", "/n"});
    if (o.values.count("/ia")) return install_driver(o);
    if (o.values.count("/Xs")) return set_attributes(o);
    if (o.values.count("/e")) return open_properties(o);
    err("winsim rundll32: unsupported PrintUIEntry call\n");
    return 1;
}

} // namespace pi::winsim
