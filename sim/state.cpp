#include "sim/state.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/os.h"
#include "os/whole_file.h"
#include "sim/platform.h"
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

// One field of a record: how the member is written and read back. load throws
// std::invalid_argument with what is wrong with the text.
template <class R> struct Field {
    const char* name;
    std::function<std::string(const R&)> save;
    std::function<void(R&, const std::string&)> load;
};

// A record's line: its kind, then its fields in this order, then, where `rest` is set, any number
// of strings more.
template <class R> struct Record {
    const char* kind;
    std::vector<Field<R>> fields;
    std::vector<std::string> R::*rest = nullptr;
};

template <class R> Field<R> text_field(const char* name, std::string R::*m) {
    return {name, [m](const R& r) { return r.*m; }, [m](R& r, const std::string& v) { r.*m = v; }};
}

template <class R> Field<R> number_field(const char* name, int R::*m) {
    return {name, [m](const R& r) { return std::to_string(r.*m); },
            [m](R& r, const std::string& v) {
                int n = 0;
                const char* end = v.data() + v.size();
                auto [at, ec] = std::from_chars(v.data(), end, n);
                if (v.empty() || ec != std::errc() || at != end)
                    throw std::invalid_argument("'" + v + "' is not a whole number");
                r.*m = n;
            }};
}

// A bool written as one of two words.
template <class R> Field<R> flag_field(const char* name, bool R::*m, std::string yes, std::string no) {
    return {name, [m, yes, no](const R& r) { return r.*m ? yes : no; },
            [m, yes, no](R& r, const std::string& v) {
                if (v != yes && v != no)
                    throw std::invalid_argument("'" + v + "' is neither " + yes + " nor " + no);
                r.*m = v == yes;
            }};
}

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

} // namespace

State load_state(const fs::path& dir) {
    State st;
    const fs::path file = dir / "state.txt";
    int number = 0;
    for (const auto& line : lines_of(read_file(file))) {
        ++number;
        auto f = split_fields(line);
        const std::string& kind = f[0];
        try {
            if (kind == SPOOLER.kind)
                read_fields(SPOOLER, f, st);
            else if (kind == CLOCK.kind)
                read_fields(CLOCK, f, st);
            else if (kind == PRINTER.kind)
                st.printers.push_back(read_record(PRINTER, f));
            else if (kind == PORT.kind)
                st.ports.push_back(read_record(PORT, f));
            else if (kind == STAGED.kind)
                st.driver_store.push_back(read_record(STAGED, f));
            else if (kind == DRIVER.kind)
                st.drivers.push_back(read_record(DRIVER, f));
            else if (kind == REG.kind)
                st.registry.push_back(read_record(REG, f));
            else if (kind == COUNT.kind) {
                auto [call, calls] = read_record(COUNT, f);
                st.call_counts[call] = calls;
            }
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(os::utf8(file) + " line " + std::to_string(number) + ": " + e.what());
        }
    }
    return st;
}

void save_state(const fs::path& dir, const State& st) {
    std::string out;
    auto put = [&](const std::vector<std::string>& f) { out += join_fields(f) + "\n"; };
    put(fields_of(SPOOLER, st));
    put(fields_of(CLOCK, st));
    for (const auto& p : st.printers)
        put(fields_of(PRINTER, p));
    for (const auto& p : st.ports)
        put(fields_of(PORT, p));
    for (const auto& s : st.driver_store)
        put(fields_of(STAGED, s));
    for (const auto& d : st.drivers)
        put(fields_of(DRIVER, d));
    for (const auto& r : st.registry)
        put(fields_of(REG, r));
    for (const auto& c : st.call_counts)
        put(fields_of(COUNT, Count(c)));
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
