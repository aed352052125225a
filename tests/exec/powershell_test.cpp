#include <gtest/gtest.h>

#include "exec/quoting.h"
#include "exec/runner.h"
#include "exec/support.h"
#include "sim/script.h"
#include "sim/testing.h"

namespace {

using pi::exec::encode_powershell;
using pi::exec::ps_single_quote;
using pi::exec::RunOptions;

TEST(EncodePowershell, IsBase64OfUtf16LittleEndian) {
    EXPECT_EQ(encode_powershell("abc"), "YQBiAGMA");
    EXPECT_EQ(encode_powershell("a"), "YQA=");
    EXPECT_EQ(encode_powershell("ab"), "YQBiAA==");
    EXPECT_EQ(encode_powershell(""), "");
    EXPECT_EQ(encode_powershell("\xC3\xA9\xF0\x9F\x98\x80"), "6QA92ADe"); // é and a surrogate pair
}

TEST(PsSingleQuote, DoublesTheFiveQuotationMarksAndNothingElse) {
    struct Case {
        std::string value, quoted;
    } cases[] = {
        {"O'Brien", "O''Brien"},
        {"\xE2\x80\x98x", "\xE2\x80\x98\xE2\x80\x98x"}, // U+2018
        {"x\xE2\x80\x99", "x\xE2\x80\x99\xE2\x80\x99"}, // U+2019
        {"\xE2\x80\x9A", "\xE2\x80\x9A\xE2\x80\x9A"},   // U+201A
        {"\xE2\x80\x9B", "\xE2\x80\x9B\xE2\x80\x9B"},   // U+201B
        {"''", "''''"},
        {"$env:PATH `n \"q\" $(x)", "$env:PATH `n \"q\" $(x)"},
        {"\xE2\x80\x9C\xE2\x80\x9D", "\xE2\x80\x9C\xE2\x80\x9D"}, // double quotation marks stay
        {"", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ps_single_quote(cases[i].value), cases[i].quoted) << "case " << i;
}

// The literal survives the whole way: encoded, sent to a real child, read back by winsim the
// way Windows PowerShell reads single-quoted strings.
TEST(PsSingleQuote, WinsimReadsTheQuotedValueBackUnchanged) {
    pi::winsim::Sim sim;
    pi::winsim::State st;
    st.drivers.push_back({"Model X", "x.inf"});
    st.ports.push_back({"host1", "host1", "lp1"});
    sim.set_state(st);
    const std::string names[] = {
        "O'Brien",
        "left \xE2\x80\x98 right \xE2\x80\x99 low \xE2\x80\x9A high \xE2\x80\x9B",
        "''\xE2\x80\x99\xE2\x80\x99' $env:USERNAME `t $(Get-Date) \"q\"",
        "ends with '",
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string q = ps_single_quote(names[i]);
        pi::exec::run_powershell("Add-Printer -Name '" + q +
                                 "' -DriverName 'Model X' -PortName 'host1' -ErrorAction Stop");
        auto state = sim.state();
        ASSERT_EQ(state.printers.size(), i + 1) << "case " << i;
        EXPECT_EQ(state.printers.back().name, names[i]) << "case " << i;
        // The query's -Name is a wildcard pattern, in which a backtick escapes the next character.
        std::string pattern;
        for (char c : q)
            pattern += c == '`' ? "``" : std::string(1, c);
        auto r = pi::exec::run_powershell("if (Get-Printer -Name '" + pattern +
                                              "' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
                                          RunOptions{.check = false});
        EXPECT_EQ(r.exit_code, 0u) << "case " << i;
    }
    // Unquoted, the apostrophe would end the literal early: the script is no longer the query.
    auto r = pi::exec::run_powershell(
        "if (Get-Printer -Name 'O'Brien' -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
        RunOptions{.check = false});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.stderr_text.find("unsupported script"), std::string::npos) << r.stderr_text;
}

// The command line shows the script only encoded; the record before it shows it readable, its
// line breaks kept, and the records the runner writes follow unchanged.
TEST(RunPowershell, LogsThePlainScriptBeforeRunningIt) {
    pi::winsim::Sim sim;
    pi::test::CapturedLog log;
    const std::string script = "$p = Get-Printer -Name 'O''Brien' -ErrorAction SilentlyContinue\n"
                               "if ($p) { exit 0 } else { exit 1 }";
    pi::exec::run_powershell(script, RunOptions{.check = false});
    auto records = log.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], "DEBUG: PowerShell script: " + script);
    EXPECT_EQ(records[1],
              "DEBUG: Running process: " +
                  pi::exec::join_arguments({"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass",
                                            "-EncodedCommand", encode_powershell(script)}));
}

} // namespace
