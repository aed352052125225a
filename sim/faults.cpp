#include "sim/faults.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "sim/record.h"
#include "sim/state.h"

namespace pi::winsim {

namespace {

// The exit code: any 32-bit value, as a process's exit code is one.
Field<Fault> exit_field() {
    return {"exit", [](const Fault& f) { return f.exit_code ? std::to_string(*f.exit_code) : std::string(); },
            [](Fault& f, const std::string& v) {
                std::uint32_t n = 0;
                const char* end = v.data() + v.size();
                auto [at, ec] = std::from_chars(v.data(), end, n);
                if (v.empty() || ec != std::errc() || at != end)
                    throw std::invalid_argument("'" + v + "' is not an exit code");
                f.exit_code = n;
            }};
}

// Every key of a fault, in the order a fault is written. A key whose value is that of a fault
// that sets nothing is left out, but for the tool and the operation, which every fault names.
const std::vector<Field<Fault>>& keys() {
    static const std::vector<Field<Fault>> all = {
        text_field("tool", &Fault::tool),
        text_field("operation", &Fault::operation),
        number_field("nth", &Fault::nth),
        exit_field(),
        flag_field("skip", &Fault::skip, "1", "0"),
        text_field("stdout", &Fault::stdout_text),
        text_field("stderr", &Fault::stderr_text),
        number_field("sleep", &Fault::sleep_seconds),
        number_field("grandchild", &Fault::grandchild_seconds),
        number_field("spooler_polls", &Fault::spooler_polls),
        number_field("hide", &Fault::hide),
        text_field("hide_printer", &Fault::hide_printer),
        flag_field("stop_spooler", &Fault::stop_spooler, "1", "0"),
        text_field("swap_in", &Fault::swap_in),
        text_field("swap_prefix", &Fault::swap_prefix),
        text_field("swap_to", &Fault::swap_to),
    };
    return all;
}

bool always_written(const Field<Fault>& key) {
    return std::string_view(key.name) == "tool" || std::string_view(key.name) == "operation";
}

} // namespace

std::string format_fault(const Fault& f) {
    static const Fault unset;
    std::vector<std::string> fields;
    for (const auto& key : keys()) {
        std::string v = key.save(f);
        if (always_written(key) || v != key.save(unset)) fields.push_back(key.name + ("=" + v));
    }
    return join_fields(fields);
}

Fault parse_fault(const std::string& line) {
    Fault f;
    for (const auto& field : split_fields(line)) {
        auto eq = field.find('=');
        if (eq == std::string::npos) throw std::runtime_error("fault plan: no '=' in '" + field + "'");
        std::string name = field.substr(0, eq);
        auto key = std::find_if(keys().begin(), keys().end(), [&](const auto& k) { return k.name == name; });
        if (key == keys().end()) throw std::runtime_error("fault plan: unknown key '" + name + "'");
        try {
            key->load(f, field.substr(eq + 1));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error("fault plan: " + name + ": " + e.what());
        }
    }
    return f;
}

std::vector<Fault> load_faults(const std::filesystem::path& dir) {
    std::vector<Fault> out;
    std::istringstream in(read_file(dir / "faults.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        out.push_back(parse_fault(line));
    }
    return out;
}

void save_faults(const std::filesystem::path& dir, const std::vector<Fault>& faults) {
    std::string text;
    for (const auto& f : faults)
        text += format_fault(f) + "\n";
    std::filesystem::create_directories(dir);
    write_file_atomically(dir / "faults.txt", text);
}

std::optional<Fault> find_fault(const std::vector<Fault>& faults, const std::string& tool,
                                const std::string& operation, int call_number) {
    for (const auto& f : faults)
        if (f.tool == tool && f.operation == operation && (f.nth == 0 || f.nth == call_number)) return f;
    return std::nullopt;
}

} // namespace pi::winsim
