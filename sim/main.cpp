// winsim: the Windows tools the installer drives, simulated. The personality is the name the
// program was started under (argv[0] without folder and ".exe"), or the first argument when
// that name is "winsim".
#include <exception>

#include "sim/plant_link.h"
#include "sim/platform.h"
#include "sim/session.h"
#include "sim/tools.h"
#include "text/text.h"

namespace {

std::string personality(const std::string& argv0) {
    std::string name = argv0;
    auto slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = pi::text::ascii_lower(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

struct Personality {
    const char* name;
    std::uint32_t (*run)(const pi::winsim::Args&);
};

constexpr Personality PERSONALITIES[] = {
    {"powershell", pi::winsim::powershell_main}, {"pnputil", pi::winsim::pnputil_main},
    {"rundll32", pi::winsim::rundll32_main},     {"reg", pi::winsim::reg_main},
    {"echo-args", pi::winsim::echo_args_main},   {"child", pi::winsim::child_main},
    {"plant-link", pi::winsim::plant_link_main},
};

std::uint32_t dispatch(pi::winsim::Args args) {
    std::string who = args.empty() ? "" : personality(args[0]);
    if (who == "winsim" && args.size() > 1) {
        args.erase(args.begin());
        who = personality(args[0]);
    }
    std::string names;
    for (const auto& p : PERSONALITIES) {
        if (who == p.name) return p.run(args);
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    pi::winsim::err("winsim: unknown personality '" + who + "' (" + names + ")\n");
    return 1;
}

} // namespace

int winsim_main(int argc, void* argv) {
    std::uint32_t code = 1;
    try {
        code = dispatch(pi::winsim::arguments(argc, argv));
    } catch (const std::exception& e) {
        pi::winsim::err(std::string("winsim: ") + e.what() + "\n");
        code = 1;
    }
    pi::winsim::exit_process(code);
}
