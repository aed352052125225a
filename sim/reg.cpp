// reg.exe import <file> and reg query <key> [/v <name>] against winsim's registry.
#include "os/os.h"
#include "sim/inf.h"
#include "sim/regfile.h"
#include "sim/session.h"
#include "sim/tools.h"
#include "text/text.h"

namespace pi::winsim {

namespace {

std::uint32_t import(const std::string& file) {
    Session s("reg");
    auto f = s.begin("import", {file});
    if (f && f->replaces_operation()) return fault_exit(*f);
    auto content = read_text(os::u8path(file));
    if (!content) {
        err("ERROR: Error opening the file. There may be a disk or file system error.\n");
        return 1;
    }
    try {
        apply_changes(s.state(), parse_reg_file(*content));
    } catch (const RegFileError& e) {
        err(std::string(
                "ERROR: The specified file is not a registry file. You can import only registry files. (") +
            e.what() + ")\n");
        return 1;
    }
    s.save();
    // As the real tool does, the success text goes to standard error.
    err("The operation completed successfully.\n");
    return 0;
}

std::uint32_t query(const Args& args) {
    Session s("reg");
    auto key = full_key_name(args[2]);
    std::optional<std::string> value;
    if (args.size() == 5 && text::ascii_lower(args[3]) == "/v") value = args[4];
    auto f = s.begin("query", {args[2], value.value_or("")});
    if (f && f->replaces_operation()) return fault_exit(*f);
    std::string listing;
    bool key_found = false;
    if (key)
        for (const auto& v : s.state().registry) {
            if (!same_name(v.key, *key)) continue;
            key_found = true;
            if (v.type.empty() || (value && !same_name(v.name, *value))) continue;
            listing += "    " + (v.name.empty() ? std::string("(Default)") : v.name) + "    " + v.type +
                       "    " + v.data + "\n";
        }
    if (!key_found || (value && listing.empty())) {
        err("ERROR: The system was unable to find the specified registry key or value.\n");
        return 1;
    }
    out("\n" + *key + "\n" + listing + "\n");
    return 0;
}

} // namespace

std::uint32_t reg_main(const Args& args) {
    std::string verb = args.size() > 1 ? text::ascii_lower(args[1]) : "";
    if (verb == "import" && args.size() == 3) return import(args[2]);
    if (verb == "query" && (args.size() == 3 || args.size() == 5)) return query(args);
    err("ERROR: Invalid syntax.\nwinsim reg: supports import <file> and query <key> [/v <name>]\n");
    return 1;
}

} // namespace pi::winsim
