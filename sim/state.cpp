#include "sim/state.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/os.h"
#include "os/text.h"
#include "sim/platform.h"

namespace pi::winsim {

namespace fs = std::filesystem;

bool same_name(const std::string& a, const std::string& b) {
    return a == b || text::lower(a) == text::lower(b);
}

Printer* State::find_printer(const std::string& name) {
    for (auto& p : printers)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

Port* State::find_port(const std::string& name) {
    for (auto& p : ports)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

Driver* State::find_driver(const std::string& name) {
    for (auto& d : drivers)
        if (same_name(d.name, name)) return &d;
    return nullptr;
}

const StagedInf* State::staged_declaring(const std::string& model) const {
    for (const auto& s : driver_store)
        for (const auto& m : s.models)
            if (same_name(m, model)) return &s;
    return nullptr;
}

fs::path state_dir() {
    if (auto dir = os::get_env("WINSIM_STATE"); dir && !dir->empty()) return os::u8path(*dir);
    return os::temp_folder() / "winsim-state";
}

std::string escape_field(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape_field(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        out.push_back(unescape_field(line.substr(start, tab - start)));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

std::string join_fields(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\t';
        out += escape_field(fields[i]);
    }
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_atomically(const fs::path& p, const std::string& content) {
    std::random_device rd;
    fs::path tmp = p;
    tmp += ".tmp" + std::to_string(rd());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + os::utf8(tmp));
    }
    replace_file(tmp, p);
}

namespace {

int to_int(const std::string& s) {
    try {
        return std::stoi(s);
    } catch (...) {
        return 0;
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

} // namespace

State load_state(const fs::path& dir) {
    State st;
    for (const auto& line : lines_of(read_file(dir / "state.txt"))) {
        auto f = split_fields(line);
        f.resize(std::max<std::size_t>(f.size(), 8));
        const std::string& kind = f[0];
        if (kind == "spooler") {
            st.spooler_status = f[1];
            st.spooler_restarts = to_int(f[2]);
            st.spooler_starts = to_int(f[3]);
            st.pending_polls = to_int(f[4]);
        } else if (kind == "clock") {
            st.fast_clock = f[1] == "fast";
        } else if (kind == "printer") {
            st.printers.push_back({f[1], f[2], f[3], f[4] == "1", to_int(f[5])});
        } else if (kind == "port") {
            st.ports.push_back({f[1], f[2], f[3], to_int(f[4]), f[5] == "1", f[6]});
        } else if (kind == "staged") {
            StagedInf s{f[1], f[2], {}};
            auto all = split_fields(line);
            for (std::size_t i = 3; i < all.size(); ++i)
                s.models.push_back(all[i]);
            st.driver_store.push_back(s);
        } else if (kind == "driver") {
            st.drivers.push_back({f[1], f[2], f[3], to_int(f[4])});
        } else if (kind == "reg") {
            st.registry.push_back({f[1], f[2], f[3], f[4]});
        } else if (kind == "count") {
            st.call_counts[f[1]] = to_int(f[2]);
        }
    }
    return st;
}

void save_state(const fs::path& dir, const State& st) {
    std::string out;
    auto put = [&](const std::vector<std::string>& f) { out += join_fields(f) + "\n"; };
    put({"spooler", st.spooler_status, std::to_string(st.spooler_restarts), std::to_string(st.spooler_starts),
         std::to_string(st.pending_polls)});
    put({"clock", st.fast_clock ? "fast" : "real"});
    for (const auto& p : st.printers)
        put({"printer", p.name, p.driver, p.port, p.raw_only ? "1" : "0", std::to_string(p.hidden_queries)});
    for (const auto& p : st.ports)
        put({"port", p.name, p.host, p.queue, std::to_string(p.number), p.byte_counting ? "1" : "0",
             p.monitor});
    for (const auto& s : st.driver_store) {
        std::vector<std::string> f{"staged", s.inf_path, s.published_name};
        f.insert(f.end(), s.models.begin(), s.models.end());
        put(f);
    }
    for (const auto& d : st.drivers)
        put({"driver", d.name, d.inf_path, d.environment, std::to_string(d.major_version)});
    for (const auto& r : st.registry)
        put({"reg", r.key, r.name, r.type, r.data});
    for (const auto& [k, n] : st.call_counts)
        put({"count", k, std::to_string(n)});
    fs::create_directories(dir);
    write_file_atomically(dir / "state.txt", out);
}

void append_call(const fs::path& dir, const Call& call) {
    std::vector<std::string> f{call.tool, call.operation};
    f.insert(f.end(), call.values.begin(), call.values.end());
    fs::create_directories(dir);
    std::ofstream out(dir / "calls.log", std::ios::binary | std::ios::app);
    out << join_fields(f) << "\n";
}

std::vector<Call> read_calls(const fs::path& dir) {
    std::vector<Call> out;
    for (const auto& line : lines_of(read_file(dir / "calls.log"))) {
        auto f = split_fields(line);
        f.resize(std::max<std::size_t>(f.size(), 2));
        out.push_back({f[0], f[1], std::vector<std::string>(f.begin() + 2, f.end())});
    }
    return out;
}

void append_start(const fs::path& dir, const Start& start) {
    auto opt = [](const std::optional<std::string>& v) { return v ? "=" + *v : std::string("unset"); };
    fs::create_directories(dir);
    std::ofstream out(dir / "starts.log", std::ios::binary | std::ios::app);
    out << join_fields({start.tool, start.folder, opt(start.ps_module_path), opt(start.program_files)})
        << "\n";
}

std::vector<Start> read_starts(const fs::path& dir) {
    auto opt = [](const std::string& f) -> std::optional<std::string> {
        if (f.empty() || f[0] != '=') return std::nullopt;
        return f.substr(1);
    };
    std::vector<Start> out;
    for (const auto& line : lines_of(read_file(dir / "starts.log"))) {
        auto f = split_fields(line);
        f.resize(std::max<std::size_t>(f.size(), 4));
        out.push_back({f[0], f[1], opt(f[2]), opt(f[3])});
    }
    return out;
}

} // namespace pi::winsim
