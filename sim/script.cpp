#include "sim/script.h"

#include <cstdint>

#include "text/text.h"

namespace pi::winsim {

namespace {

// In a template, \x01 stands for a single-quoted literal and \x02 for a decimal number.
constexpr char32_t LITERAL = 1, NUMBER = 2;

bool is_single_quote(char32_t c) { return c == 0x27 || (c >= 0x2018 && c <= 0x201B); }

// A single-quoted literal at `i`: opened and closed by any of the five quotation marks; inside,
// a quotation mark followed by another stands for the second one.
std::optional<std::string> read_literal(const std::u32string& s, std::size_t& i) {
    if (i >= s.size() || !is_single_quote(s[i])) return std::nullopt;
    ++i;
    std::u32string value;
    for (;;) {
        if (i >= s.size()) return std::nullopt;
        char32_t c = s[i++];
        if (is_single_quote(c)) {
            if (i >= s.size() || !is_single_quote(s[i])) break;
            c = s[i++];
        }
        value += c;
    }
    return text::from_u32(value);
}

std::optional<std::string> read_number(const std::u32string& s, std::size_t& i) {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == start || i - start > 9) return std::nullopt;
    return text::from_u32(s.substr(start, i - start));
}

std::optional<std::vector<std::string>> match(const std::u32string& s, std::string_view form) {
    std::vector<std::string> values;
    std::size_t i = 0;
    for (char t : form) {
        if (t == LITERAL || t == NUMBER) {
            auto v = t == LITERAL ? read_literal(s, i) : read_number(s, i);
            if (!v) return std::nullopt;
            values.push_back(*v);
        } else {
            if (i >= s.size() || s[i] != static_cast<char32_t>(static_cast<unsigned char>(t)))
                return std::nullopt;
            ++i;
        }
    }
    if (i != s.size()) return std::nullopt;
    return values;
}

struct Form {
    ScriptKind kind;
    std::string text;
    const char* operation;
};

const std::vector<Form>& forms() {
    static const std::vector<Form> all = {
        {ScriptKind::printer_exists,
         "if (Get-Printer -Name \x01 -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         "printer-exists"},
        {ScriptKind::port_exists,
         "if (Get-PrinterPort -Name \x01 -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         "port-exists"},
        {ScriptKind::driver_exists,
         "if (Get-PrinterDriver -Name \x01 -ErrorAction SilentlyContinue) { exit 0 } else { exit 1 }",
         "driver-exists"},
        {ScriptKind::add_lpr_port,
         "Add-PrinterPort -Name \x01 -LprHostAddress \x01 -LprQueueName \x01 -LprByteCounting -ErrorAction "
         "Stop",
         "add-printer-port"},
        {ScriptKind::add_raw_port,
         "Add-PrinterPort -Name \x01 -PrinterHostAddress \x01 -PortNumber \x02 -ErrorAction Stop",
         "add-raw-port"},
        {ScriptKind::add_printer_driver, "Add-PrinterDriver -Name \x01 -ErrorAction Stop",
         "add-printer-driver"},
        {ScriptKind::add_printer, "Add-Printer -Name \x01 -DriverName \x01 -PortName \x01 -ErrorAction Stop",
         "add-printer"},
        {ScriptKind::restart_spooler, spooler_restart_script(), "restart-spooler"},
        {ScriptKind::snapshot_spooler, "Get-Service -Name Spooler | Format-List *", "snapshot-spooler"},
        {ScriptKind::snapshot_printers,
         "Get-Printer | Sort-Object Name | Format-List Name,DriverName,PortName,Shared,Published",
         "snapshot-printers"},
        {ScriptKind::snapshot_drivers,
         "Get-PrinterDriver | Sort-Object Name | Format-List Name,PrinterEnvironment,MajorVersion",
         "snapshot-drivers"},
        {ScriptKind::snapshot_ports,
         "Get-PrinterPort | Sort-Object Name | Format-List "
         "Name,PrinterHostAddress,PortNumber,LprQueueName,PortMonitor",
         "snapshot-ports"},
    };
    return all;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string spooler_restart_script() {
    const char* lines[][2] = {
        {"", "$ErrorActionPreference = 'Stop'"},
        {"", "$svc = Get-Service -Name Spooler"},
        {"", "if ($svc.Status -eq 'Running') {"},
        {"    ", "Restart-Service -Name Spooler -Force -ErrorAction Stop"},
        {"", "}"},
        {"", "else {"},
        {"    ", "Start-Service -Name Spooler -ErrorAction Stop"},
        {"", "}"},
        {"", "$deadline = (Get-Date).AddSeconds(30)"},
        {"", "do {"},
        {"    ", "Start-Sleep -Milliseconds 500"},
        {"    ", "$svc = Get-Service -Name Spooler"},
        {"", "} until ($svc.Status -eq 'Running' -or (Get-Date) -ge $deadline)"},
        {"", "if ($svc.Status -ne 'Running') {"},
        {"    ", "throw 'Print Spooler did not return to Running state in time.'"},
        {"", "}"},
    };
    std::string s = "\n";
    for (const auto& l : lines)
        s += std::string(8, ' ') + l[0] + l[1] + "\n";
    return s + std::string(8, ' ');
}

std::optional<Script> read_script(std::string_view script) {
    std::u32string s = text::to_u32(script);
    for (const auto& f : forms())
        if (auto values = match(s, f.text)) return Script{f.kind, *values};
    return std::nullopt;
}

std::string operation_name(ScriptKind kind) {
    for (const auto& f : forms())
        if (f.kind == kind) return f.operation;
    return "unknown";
}

std::optional<std::string> decode_encoded_command(std::string_view b64) {
    std::string bytes;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t i = 0;
    for (; i < b64.size() && b64[i] != '='; ++i) {
        int v = base64_value(b64[i]);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    std::size_t pads = b64.size() - i;
    for (; i < b64.size(); ++i)
        if (b64[i] != '=') return std::nullopt;
    if (pads > 2 || (b64.size() % 4) != 0) return std::nullopt;
    return text::utf16_to_utf8(bytes, false);
}

} // namespace pi::winsim
