// is_valid_host and validate_inputs against a second reading of the same rules, written another
// way (regular expressions for the dotted forms, the IPv6 text split at its "::"): any
// difference, in either direction, is a finding. So an accepted host never holds a character the
// rules refuse, and a refused one is not refused by mistake.
#include <regex>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "install/job.h"
#include "text/text.h"

using pi::fuzz::escaped;

namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

bool full_match(std::string_view s, const std::regex& re) { return std::regex_match(s.begin(), s.end(), re); }

bool ipv4(std::string_view s) {
    static const std::regex re(R"(((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3})"
                               R"((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9]))");
    return full_match(s, re);
}

// The groups of one side of "::"; a dotted tail, where allowed, counts as two.
bool groups(std::string_view side, bool dotted_tail_allowed, int& count) {
    static const std::regex hextet("[0-9A-Fa-f]{1,4}");
    count = 0;
    if (side.empty()) return true;
    auto parts = split(side, ':');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 == parts.size() && dotted_tail_allowed && parts[i].find('.') != std::string_view::npos) {
            if (!ipv4(parts[i])) return false;
            count += 2;
        } else {
            if (!full_match(parts[i], hextet)) return false;
            count += 1;
        }
    }
    return true;
}

bool ipv6(std::string_view s) {
    if (std::size_t pct = s.find('%'); pct != std::string_view::npos) {
        std::string_view zone = s.substr(pct + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
        // Nothing that could start a line of its own in the log or a command line.
        for (char32_t c : pi::text::to_u32(zone))
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
        s = s.substr(0, pct);
    }
    std::size_t gap = s.find("::");
    int a = 0, b = 0;
    if (gap == std::string_view::npos) return groups(s, true, a) && a == 8;
    if (s.find("::", gap + 1) != std::string_view::npos) return false;
    return groups(s.substr(0, gap), false, a) && groups(s.substr(gap + 2), true, b) && a + b <= 7;
}

bool host_name(std::string_view s) {
    static const std::regex re(R"((?!-)(?:[A-Za-z0-9-]{0,62}[A-Za-z0-9]\.)*[A-Za-z0-9-]{0,62}[A-Za-z0-9])");
    return !s.empty() && s.size() <= 253 && full_match(s, re);
}

bool host_rule(std::string_view host) {
    std::string h = pi::text::trim(host);
    return !h.empty() && (ipv4(h) || ipv6(h) || host_name(h));
}

std::optional<std::string> inputs_rule(std::string_view name, std::string_view host, std::string_view queue,
                                       std::string_view protocol) {
    static const std::regex queue_re("[A-Za-z0-9._-]{1,127}");
    if (name.empty()) return "Please enter the printer name.";
    if (pi::text::code_point_count(name) > 220) return "Printer name is too long.";
    // The nine characters, control characters and line separators, which would break the registry
    // files and command lines the name goes into, and a leading "@" (PrintUIEntry's argument file).
    bool refused = name.find_first_of("\\/:*?\"<>|") != std::string_view::npos || name.front() == '@';
    for (char32_t c : pi::text::to_u32(name))
        refused = refused || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (refused) return "Printer name contains invalid characters: \\ / : * ? \" < > |";
    if (host.empty()) return "Please enter the printer IP address or hostname.";
    if (!host_rule(host)) return "Enter a valid IP address or hostname.";
    if (protocol == "LPR" && queue.empty()) return "Please enter the queue name for LPR printing.";
    if (protocol == "LPR" && !full_match(queue, queue_re))
        return "Queue name may only contain letters, numbers, dots, underscores, and hyphens.";
    return std::nullopt;
}

} // namespace

// Fields separated by 0xFF (never part of UTF-8): host, printer name, queue, protocol.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto fields = split(std::string_view(reinterpret_cast<const char*>(data), size), '\xFF');
    fields.resize(4);
    std::string_view host = fields[0], name = fields[1], queue = fields[2];
    std::string_view protocol = fields[3].empty() ? std::string_view("LPR") : fields[3];

    bool accepted = pi::install::is_valid_host(host);
    PI_REQUIRE(accepted == host_rule(host),
               std::string(accepted ? "accepted" : "refused") + " against the rules: " + escaped(host));

    // The window's entries only ever hold UTF-8; the checks get them trimmed.
    for (auto f : fields)
        if (!pi::text::is_valid_utf8(f)) return 0;
    std::string n = pi::text::trim(name), h = pi::text::trim(host), q = pi::text::trim(queue);
    auto refusal = pi::install::validate_inputs(n, h, q, protocol);
    auto got = refusal ? std::optional(refusal->message) : std::nullopt;
    auto want = inputs_rule(n, h, q, protocol);
    PI_REQUIRE(got == want, "validate_inputs said '" + got.value_or("(accepted)") + "', the rules '" +
                                want.value_or("(accepted)") + "' for name " + escaped(n) + ", host " +
                                escaped(h) + ", queue " + escaped(q));
    return 0;
}
