#include "sim/state.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/files.h"
#include "os/os.h"
#include "sim/platform.h"
#include "sim/record.h"
#include "text/text.h"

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
    std::error_code ec;
    return fs::exists(p, ec) ? os::read_whole_file(p) : std::string();
}

void write_file_atomically(const fs::path& p, const std::string& content) {
    std::random_device rd;
    fs::path tmp = p;
    tmp += ".tmp" + std::to_string(rd());
    os::write_whole_file(tmp, content);
    replace_file(tmp, p);
}

const char* status_name(SpoolerStatus status) {
    switch (status) {
    case SpoolerStatus::running: return "Running";
    case SpoolerStatus::stopped: return "Stopped";
    case SpoolerStatus::start_pending: return "StartPending";
    }
    return "Running";
}

namespace {

// A record's line: its kind, then its fields in this order, then, where `rest` is set, any number
// of strings more.
template <class R> struct Record {
    const char* kind;
    std::vector<Field<R>> fields;
    std::vector<std::string> R::*rest = nullptr;
};

template <class R> Field<R> status_field(const char* name, SpoolerStatus R::*m) {
    return {name, [m](const R& r) { return std::string(status_name(r.*m)); },
            [m](R& r, const std::string& v) {
                for (auto s : {SpoolerStatus::running, SpoolerStatus::stopped, SpoolerStatus::start_pending})
                    if (v == status_name(s)) {
                        r.*m = s;
                        return;
                    }
                throw std::invalid_argument("'" + v + "' is not a service status");
            }};
}

using Count = std::pair<std::string, int>;

const Record<State> SPOOLER{
    "spooler",
    {status_field("status", &State::spooler_status), number_field("restarts", &State::spooler_restarts),
     number_field("starts", &State::spooler_starts), number_field("pending polls", &State::pending_polls)}};
const Record<State> CLOCK{"clock", {flag_field("speed", &State::fast_clock, "fast", "real")}};
const Record<Printer> PRINTER{"printer",
                              {text_field("name", &Printer::name), text_field("driver", &Printer::driver),
                               text_field("port", &Printer::port),
                               flag_field("raw only", &Printer::raw_only, "1", "0"),
                               number_field("hidden queries", &Printer::hidden_queries)}};
const Record<Port> PORT{"port",
                        {text_field("name", &Port::name), text_field("host", &Port::host),
                         text_field("queue", &Port::queue), number_field("number", &Port::number),
                         flag_field("byte counting", &Port::byte_counting, "1", "0"),
                         text_field("monitor", &Port::monitor)}};
const Record<StagedInf> STAGED{
    "staged",
    {text_field("INF path", &StagedInf::inf_path), text_field("published name", &StagedInf::published_name)},
    &StagedInf::models};
const Record<Driver> DRIVER{"driver",
                            {text_field("name", &Driver::name), text_field("INF path", &Driver::inf_path),
                             text_field("environment", &Driver::environment),
                             number_field("major version", &Driver::major_version)}};
const Record<RegistryValue> REG{
    "reg",
    {text_field("key", &RegistryValue::key), text_field("name", &RegistryValue::name),
     text_field("type", &RegistryValue::type), text_field("data", &RegistryValue::data)}};
const Record<Count> COUNT{"count",
                          {text_field("call", &Count::first), number_field("calls", &Count::second)}};

template <class R> std::vector<std::string> fields_of(const Record<R>& rec, const R& r) {
    std::vector<std::string> f{rec.kind};
    for (const auto& field : rec.fields)
        f.push_back(field.save(r));
    if (rec.rest) f.insert(f.end(), (r.*rec.rest).begin(), (r.*rec.rest).end());
    return f;
}

// `f` is the whole line, its kind first.
template <class R> void read_fields(const Record<R>& rec, const std::vector<std::string>& f, R& r) {
    const std::size_t want = rec.fields.size() + 1;
    if (f.size() < want || (!rec.rest && f.size() > want))
        throw std::invalid_argument("has " + std::to_string(f.size() - 1) + " fields where " + rec.kind +
                                    " has " + std::to_string(want - 1) + (rec.rest ? " or more" : ""));
    for (std::size_t i = 0; i < rec.fields.size(); ++i) {
        try {
            rec.fields[i].load(r, f[i + 1]);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string(rec.kind) + " " + rec.fields[i].name + ": " + e.what());
        }
    }
    if (rec.rest) (r.*rec.rest).assign(f.begin() + static_cast<std::ptrdiff_t>(want), f.end());
}

template <class R> R read_record(const Record<R>& rec, const std::vector<std::string>& f) {
    R r{};
    read_fields(rec, f, r);
    return r;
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

// One kind of line of the state file: how the state's lines of that kind are written, and how
// one is read into the state.
struct Kind {
    const char* kind;
    std::function<void(const State&, std::vector<std::vector<std::string>>&)> save;
    std::function<void(State&, const std::vector<std::string>&)> load;
};

// A record of the state itself, one line.
Kind one(const Record<State>& rec) {
    return {rec.kind, [&rec](const State& st, auto& lines) { lines.push_back(fields_of(rec, st)); },
            [&rec](State& st, const std::vector<std::string>& f) { read_fields(rec, f, st); }};
}

// A line for each item of a list of the state.
template <class R> Kind each(const Record<R>& rec, std::vector<R> State::*list) {
    return {rec.kind,
            [&rec, list](const State& st, auto& lines) {
                for (const auto& r : st.*list)
                    lines.push_back(fields_of(rec, r));
            },
            [&rec, list](State& st, const std::vector<std::string>& f) {
                (st.*list).push_back(read_record(rec, f));
            }};
}

// Every kind, in the order the file is written.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        one(SPOOLER),
        one(CLOCK),
        each(PRINTER, &State::printers),
        each(PORT, &State::ports),
        each(STAGED, &State::driver_store),
        each(DRIVER, &State::drivers),
        each(REG, &State::registry),
        {COUNT.kind,
         [](const State& st, auto& lines) {
             for (const auto& c : st.call_counts)
                 lines.push_back(fields_of(COUNT, Count(c)));
         },
         [](State& st, const std::vector<std::string>& f) {
             auto [call, calls] = read_record(COUNT, f);
             st.call_counts[call] = calls;
         }},
    };
    return all;
}

} // namespace

State load_state(const fs::path& dir) {
    State st;
    const fs::path file = dir / "state.txt";
    int number = 0;
    for (const auto& line : lines_of(read_file(file))) {
        ++number;
        auto f = split_fields(line);
        try {
            auto k = std::find_if(kinds().begin(), kinds().end(),
                                  [&](const Kind& known) { return f[0] == known.kind; });
            // A line of a kind this build does not know would be lost at the next save.
            if (k == kinds().end()) throw std::invalid_argument("'" + f[0] + "' is not a kind of record");
            k->load(st, f);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(os::utf8(file) + " line " + std::to_string(number) + ": " + e.what());
        }
    }
    return st;
}

void save_state(const fs::path& dir, const State& st) {
    std::vector<std::vector<std::string>> lines;
    for (const auto& k : kinds())
        k.save(st, lines);
    std::string out;
    for (const auto& f : lines)
        out += join_fields(f) + "\n";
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

std::optional<std::string> Start::variable(std::string_view name) const {
    for (const auto& entry : environment) {
        std::size_t eq = entry.find('=', 1);
        if (eq != std::string::npos && text::ascii_lower(entry.substr(0, eq)) == text::ascii_lower(name))
            return entry.substr(eq + 1);
    }
    return std::nullopt;
}

// One line a start: the tool, its working folder, then its environment, one field an entry.
void append_start(const fs::path& dir, const Start& start) {
    std::vector<std::string> fields = {start.tool, start.folder};
    fields.insert(fields.end(), start.environment.begin(), start.environment.end());
    fs::create_directories(dir);
    std::ofstream out(dir / "starts.log", std::ios::binary | std::ios::app);
    out << join_fields(fields) << "\n";
}

std::vector<Start> read_starts(const fs::path& dir) {
    std::vector<Start> out;
    for (const auto& line : lines_of(read_file(dir / "starts.log"))) {
        auto f = split_fields(line);
        f.resize(std::max<std::size_t>(f.size(), 2));
        out.push_back({f[0], f[1], std::vector<std::string>(f.begin() + 2, f.end())});
    }
    return out;
}

} // namespace pi::winsim
