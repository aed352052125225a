// pnputil.exe /add-driver <inf> /install: puts the INF's driver package into the driver store.
#include "os/os.h"
#include "sim/inf.h"
#include "sim/session.h"
#include "sim/tools.h"
#include "text/text.h"

namespace pi::winsim {

std::uint32_t pnputil_main(const Args& args) {
    if (args.size() != 4 || text::ascii_lower(args[1]) != "/add-driver" ||
        text::ascii_lower(args[3]) != "/install") {
        err("winsim pnputil: expected /add-driver <inf> /install\n");
        return 87; // ERROR_INVALID_PARAMETER
    }
    Session s("pnputil");
    const std::string& inf = args[2];
    auto f = s.begin("add-driver", {inf});
    if (f && f->replaces_operation()) return fault_exit(*f);
    std::string name = os::utf8(os::u8path(inf).filename());
    out("Adding driver package:  " + name + "\n");
    auto content = read_text(os::u8path(inf));
    if (!content) {
        out("Failed to add driver package: The system cannot find the file specified.\n\nTotal driver "
            "packages:  1\n"
            "Added driver packages:  0\n");
        return 2;
    }
    State& st = s.state();
    for (const auto& staged : st.driver_store) {
        if (same_name(staged.inf_path, inf)) {
            out("Driver package is up-to-date.\nPublished Name:         " + staged.published_name +
                "\n\nTotal driver packages:  1\nAdded driver packages:  0\n");
            return 259; // ERROR_NO_MORE_ITEMS: nothing left to do
        }
    }
    std::string published = "oem" + std::to_string(st.driver_store.size() + 1) + ".inf";
    st.driver_store.push_back({inf, published, inf_models(*content)});
    s.save();
    out("Driver package added successfully.\nPublished Name:         " + published +
        "\n\nTotal driver packages:  1\nAdded driver packages:  1\n");
    return 0;
}

} // namespace pi::winsim
