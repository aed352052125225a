#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/job.h"

namespace {

using pi::install::is_valid_host;
using pi::install::validate_inputs;

std::string label(int n) { return std::string(n, 'a'); }

// A host name of `length` characters in labels of at most 63.
std::string host_of_length(std::size_t length) {
    std::string s;
    while (s.size() < length) {
        if (!s.empty()) s += '.';
        std::size_t room = length - s.size();
        s += std::string(room > 63 ? 63 : room, 'b');
        if (s.size() + 1 == length) s.back() = 'c', s += 'd'; // never end on a dot
    }
    return s;
}

struct HostCase {
    std::string host;
    bool valid;
};

TEST(IsValidHost, AddressesAndNames) {
    const std::vector<HostCase> cases = {
        // IPv4
        {"192.168.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"  10.0.0.1\t", true},
        {"192.168.001.010", true}, // no IPv4 literal, but digits-only labels make a host name
        {"300.1.1.1", true},
        {"1.2.3", true},
        {"1.2.3.4.", false},
        {"1.2.3.4%1", false},
        // IPv6
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fe80::1%12", true},
        {"fe80::1%eth0", true},
        {"FE80::ABCD:0:1", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7::", true},
        {"::2:3:4:5:6:7:8", true},
        {"1::8", true},
        {"1::", true},
        {"::ffff:192.168.1.1", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"::1.2.3.4", true},
        {"0000:0000:0000:0000:0000:0000:0000:0001", true},
        {"[::1]", false},
        {"[::1]:80", false},
        {"::1/128", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:8::", false},
        {"::1:2:3:4:5:6:7:8", false},
        {"1:2:3:4::5:6:7:8", false},
        {"1::2::3", false},
        {":1::2", false},
        {"1::2:", false},
        {"1:2:3:4:5:6:7:", false},
        {":1:2:3:4:5:6:7", false},
        {"12345::1", false},
        {"g::1", false},
        {"fe80::1%", false},
        {"fe80::1%1%2", false},
        // A zone identifier must not carry a line of its own into the log or a command line.
        {"fe80::1%x\n2026-04-09 10:15:00,000 INFO: Completed", false},
        {"fe80::1%x\r\ny", false},
        {"fe80::1%a\tb", false},
        {"fe80::1%a\x7f", false},
        {"fe80::1%a\xC2\x80"
         "b",
         false},
        {"fe80::1%a\xC2\x85"
         "b",
         false},
        {"fe80::1%a\xC2\x9F"
         "b",
         false},
        {"fe80::1%a\xC2\xA0"
         "b",
         true},
        {"fe80::1%a\xE2\x80\xA8"
         "b",
         false},
        {"fe80::1%a\xE2\x80\xA9"
         "b",
         false},
        {"\nfe80::1%eth0\r\n", true}, // white space at the ends is trimmed first
        {"::ffff:1.2.3", false},
        {"::ffff:1.2.3.04", false},
        {"::1.2.3.4:1", false},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"1.2.3.4::", false},
        // host names
        {"printer-01", true},
        {"a.-b", true},
        {"printer.local", true},
        {"x", true},
        {"print_er", false},
        {"a..b", false},
        {"-a.b", false},
        {"a-.b", false},
        {"printer.local.", false},
        {".printer", false},
        {"-", false},
        {"pr\xC3\xAFnter", false},
        {"two words", false},
        {"", false},
        {"   ", false},
        {label(63) + ".com", true},
        {label(64) + ".com", false},
        {host_of_length(253), true},
        {host_of_length(254), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(is_valid_host(cases[i].host), cases[i].valid) << "case " << i << ": " << cases[i].host;
    EXPECT_EQ(host_of_length(253).size(), 253u);
    EXPECT_EQ(host_of_length(254).size(), 254u);
}

struct InputCase {
    std::string name, host, queue, protocol;
    std::optional<std::string> message;
};

TEST(ValidateInputs, FirstFailedCheckWins) {
    const std::string bad_chars = "Printer name contains invalid characters: \\ / : * ? \" < > |";
    const std::string bad_queue =
        "Queue name may only contain letters, numbers, dots, underscores, and hyphens.";
    // 220 characters of two bytes each: the limit counts characters.
    std::string name220;
    for (int i = 0; i < 220; ++i)
        name220 += "\xC3\xA9";
    // 220 characters beyond the BMP: four bytes and two UTF-16 code units each, still 220 characters.
    std::string astral220;
    for (int i = 0; i < 220; ++i)
        astral220 += "\xF0\x9F\x96\xA8";
    const std::vector<InputCase> cases = {
        {"", "", "", "LPR", "Please enter the printer name."},
        {"", "bad host!", "bad queue", "LPR", "Please enter the printer name."},
        {name220, "h", "lp1", "LPR", std::nullopt},
        {name220 + "x", "h", "lp1", "LPR", "Printer name is too long."},
        {astral220, "h", "lp1", "LPR", std::nullopt},
        {astral220 + "x", "h", "lp1", "LPR", "Printer name is too long."},
        {std::string(221, '/'), "", "", "LPR", "Printer name is too long."},
        {"Office, 2nd floor", "h", "lp1", "LPR", std::nullopt},
        {"a/b", "", "", "LPR", bad_chars},
        {"a\\b", "h", "lp1", "LPR", bad_chars},
        {"a:b", "h", "lp1", "LPR", bad_chars},
        {"a*b", "h", "lp1", "LPR", bad_chars},
        {"a?b", "h", "lp1", "LPR", bad_chars},
        {"a\"b", "h", "lp1", "LPR", bad_chars},
        {"a<b", "h", "lp1", "LPR", bad_chars},
        {"a>b", "h", "lp1", "LPR", bad_chars},
        {"a|b", "h", "lp1", "LPR", bad_chars},
        // Control characters and line separators would break the registry file's lines.
        {"a\nb", "h", "lp1", "LPR", bad_chars},
        {"a\rb", "h", "lp1", "LPR", bad_chars},
        {"a\tb", "h", "lp1", "LPR", bad_chars},
        {"a\xC2\x85"
         "b",
         "h", "lp1", "LPR", bad_chars},
        {"a\xE2\x80\xA8"
         "b",
         "h", "lp1", "LPR", bad_chars},
        {"It's $`\xE2\x80\x99", "h", "lp1", "LPR", std::nullopt},
        // PrintUIEntry would read "@name" as a file of arguments; an "@" further in is plain.
        {"@args.txt", "h", "lp1", "LPR", bad_chars},
        {"Office @ 2nd floor", "h", "lp1", "LPR", std::nullopt},
        {"P", "", "", "LPR", "Please enter the printer IP address or hostname."},
        {"P", "a..b", "", "LPR", "Enter a valid IP address or hostname."},
        {"P", "fe80::1%x\nforged", "lp1", "LPR", "Enter a valid IP address or hostname."},
        {"P", "10.0.0.5", "", "LPR", "Please enter the queue name for LPR printing."},
        {"P", "10.0.0.5", "lp1", "LPR", std::nullopt},
        {"P", "10.0.0.5", std::string(127, 'q'), "LPR", std::nullopt},
        {"P", "10.0.0.5", "A-z_0.9", "LPR", std::nullopt},
        {"P", "10.0.0.5", std::string(128, 'q'), "LPR", bad_queue},
        {"P", "10.0.0.5", "lp 1", "LPR", bad_queue},
        {"P", "10.0.0.5", "lp\xC3\xA9", "LPR", bad_queue},
        {"P", "10.0.0.5", "", "RAW", std::nullopt},
        {"P", "10.0.0.5", "lp 1", "RAW", std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto refusal = validate_inputs(c.name, c.host, c.queue, c.protocol);
        EXPECT_EQ(refusal ? std::optional(refusal->message) : std::nullopt, c.message) << "case " << i;
    }
}

} // namespace
