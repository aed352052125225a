// The installer's scripts, built from arbitrary values, read back by winsim's script reader: each
// script is recognised as its own kind and every literal comes back equal to the value put in, or
// for the presence queries as a pattern that matches that value.
// The same holds after the -EncodedCommand encoding and winsim's decoding of it.
#include <vector>

#include "exec/runner.h"
#include "fuzz/fuzz_support.h"
#include "install/commands.h"
#include "sim/script.h"
#include "sim/wildcard.h"
#include "text/text.h"

using pi::fuzz::escaped;
using pi::winsim::ScriptKind;

namespace {

// Bytes to values: 0xFF separates values, other bytes from 0x80 pick characters that matter to
// quoting (the five single quotation marks above all), ASCII stays itself.
std::vector<std::string> values_from(const std::uint8_t* data, std::size_t size) {
    static const char32_t special[] = {0x27, 0x2018, 0x2019,  0x201A, 0x201B, 0x22,     0x201C, 0x201D,
                                       0x60, 0x24,   0x0,     0x85,   0x2028, 0xA0,     0xFEFF, 0x3000,
                                       0xE9, 0x20AC, 0x1F5A8, 0xD7FF, 0xE000, 0x10FFFF, 0x7F,   0x1B};
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b == 0xFF) {
            values.emplace_back();
        } else if (b < 0x80) {
            values.back() += static_cast<char>(b);
        } else {
            pi::text::append_utf8(values.back(), special[b % std::size(special)]);
        }
    }
    while (values.size() < 3)
        values.push_back(values.back());
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> v = values_from(data, size);
    std::vector<std::string> scripts;
    pi::install::Tools tools;
    tools.run_powershell = [&](const std::string& script, const pi::exec::RunOptions&) {
        scripts.push_back(script);
        return pi::exec::CommandResult{};
    };
    pi::install::PrintingSystem ps(tools);

    struct Expected {
        ScriptKind kind;
        std::vector<std::string> values;
    };
    std::vector<Expected> expected;
    ps.printer_exists(v[0]);
    expected.push_back({ScriptKind::printer_exists, {v[0]}});
    ps.port_exists(v[1]);
    expected.push_back({ScriptKind::port_exists, {v[1]}});
    ps.driver_exists(v[2]);
    expected.push_back({ScriptKind::driver_exists, {v[2]}});
    ps.create_lpr_port(v[0], v[1], v[2]);
    expected.push_back({ScriptKind::add_lpr_port, {v[0], v[1], v[2]}});
    ps.add_printer_driver(v[1]);
    expected.push_back({ScriptKind::add_printer_driver, {v[1]}});
    ps.add_printer(v[2], v[0], v[1]);
    expected.push_back({ScriptKind::add_printer, {v[2], v[0], v[1]}});
    PI_REQUIRE(scripts.size() == expected.size(), "one script per operation expected");

    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string& script = scripts[i];
        auto decoded = pi::winsim::decode_encoded_command(pi::exec::encode_powershell(script));
        PI_REQUIRE(decoded && *decoded == script, "encoding round trip changed: " + escaped(script));
        auto read = pi::winsim::read_script(script);
        PI_REQUIRE(read.has_value(), "script not recognised: " + escaped(script));
        PI_REQUIRE(read->kind == expected[i].kind, "script read as another kind: " + escaped(script));
        if (i < 3) {
            // The presence queries send a wildcard pattern that must find the name and no longer one.
            const std::string& name = expected[i].values[0];
            auto pattern = pi::winsim::WildcardPattern::parse(read->values.at(0));
            PI_REQUIRE(pattern && pattern->matches(name) && !pattern->matches(name + "x"),
                       "the query's pattern does not match its name alone: " + escaped(script));
            continue;
        }
        PI_REQUIRE(read->values == expected[i].values, "a literal came back changed: " + escaped(script));
    }
    // The quoting itself, on the raw value: between apostrophes it reads back as the value.
    for (const auto& value : v) {
        auto read = pi::winsim::read_script("Add-PrinterDriver -Name '" + pi::exec::ps_single_quote(value) +
                                            "' -ErrorAction Stop");
        PI_REQUIRE(read && read->values.size() == 1 && read->values[0] == value,
                   "ps_single_quote did not survive: " + escaped(value));
    }
    return 0;
}
