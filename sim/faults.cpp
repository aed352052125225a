#include "sim/faults.h"

#include <sstream>
#include <stdexcept>

#include "sim/state.h"

namespace pi::winsim {

namespace {

int to_int(const std::string& key, const std::string& v) {
    try {
        std::size_t used = 0;
        long long n = std::stoll(v, &used);
        if (used != v.size()) throw std::invalid_argument(v);
        return static_cast<int>(n);
    } catch (const std::exception&) {
        throw std::runtime_error("fault plan: " + key + " wants a number, not '" + v + "'");
    }
}

} // namespace

std::string format_fault(const Fault& f) {
    std::vector<std::string> fields{"tool=" + f.tool, "operation=" + f.operation};
    if (f.nth) fields.push_back("nth=" + std::to_string(f.nth));
    if (f.exit_code) fields.push_back("exit=" + std::to_string(*f.exit_code));
    if (f.skip) fields.push_back("skip=1");
    if (!f.stdout_text.empty()) fields.push_back("stdout=" + f.stdout_text);
    if (!f.stderr_text.empty()) fields.push_back("stderr=" + f.stderr_text);
    if (f.sleep_seconds) fields.push_back("sleep=" + std::to_string(f.sleep_seconds));
    if (f.grandchild_seconds) fields.push_back("grandchild=" + std::to_string(f.grandchild_seconds));
    if (f.spooler_polls) fields.push_back("spooler_polls=" + std::to_string(f.spooler_polls));
    if (f.hide) fields.push_back("hide=" + std::to_string(f.hide));
    if (!f.hide_printer.empty()) fields.push_back("hide_printer=" + f.hide_printer);
    if (f.stop_spooler) fields.push_back("stop_spooler=1");
    if (!f.swap_in.empty()) fields.push_back("swap_in=" + f.swap_in);
    if (!f.swap_prefix.empty()) fields.push_back("swap_prefix=" + f.swap_prefix);
    if (!f.swap_to.empty()) fields.push_back("swap_to=" + f.swap_to);
    return join_fields(fields);
}

Fault parse_fault(const std::string& line) {
    Fault f;
    for (const auto& field : split_fields(line)) {
        auto eq = field.find('=');
        if (eq == std::string::npos) throw std::runtime_error("fault plan: no '=' in '" + field + "'");
        std::string key = field.substr(0, eq), v = field.substr(eq + 1);
        if (key == "tool")
            f.tool = v;
        else if (key == "operation")
            f.operation = v;
        else if (key == "nth")
            f.nth = to_int(key, v);
        else if (key == "exit")
            f.exit_code = static_cast<std::uint32_t>(std::stoull(v));
        else if (key == "skip")
            f.skip = v == "1";
        else if (key == "stdout")
            f.stdout_text = v;
        else if (key == "stderr")
            f.stderr_text = v;
        else if (key == "sleep")
            f.sleep_seconds = to_int(key, v);
        else if (key == "grandchild")
            f.grandchild_seconds = to_int(key, v);
        else if (key == "spooler_polls")
            f.spooler_polls = to_int(key, v);
        else if (key == "hide")
            f.hide = to_int(key, v);
        else if (key == "hide_printer")
            f.hide_printer = v;
        else if (key == "stop_spooler")
            f.stop_spooler = v == "1";
        else if (key == "swap_in")
            f.swap_in = v;
        else if (key == "swap_prefix")
            f.swap_prefix = v;
        else if (key == "swap_to")
            f.swap_to = v;
        else
            throw std::runtime_error("fault plan: unknown key '" + key + "'");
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
