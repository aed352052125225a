// The Windows PowerShell scripts winsim understands: exactly the forms the installer sends.
// Values between single quotes are read as Windows PowerShell reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pi::winsim {

enum class ScriptKind {
    printer_exists,
    port_exists,
    driver_exists,
    add_lpr_port,
    add_raw_port,
    add_printer_driver,
    add_printer,
    restart_spooler,
    snapshot_spooler,
    snapshot_printers,
    snapshot_drivers,
    snapshot_ports,
};
// How many kinds there are: one past the last above, so a kind added at the end counts.
inline constexpr std::size_t SCRIPT_KINDS = static_cast<std::size_t>(ScriptKind::snapshot_ports) + 1;

struct Script {
    ScriptKind kind;
    std::vector<std::string> values; // the quoted literals, then the number, in script order
};

// nullopt for any other text.
std::optional<Script> read_script(std::string_view script);

// The operation name of the call log and the fault plan ("printer-exists", ...).
std::string operation_name(ScriptKind kind);

// The text of -EncodedCommand: Base64 of UTF-16LE. nullopt when it is not that.
std::optional<std::string> decode_encoded_command(std::string_view base64);

// The script of the spooler restart, as the installer sends it.
std::string spooler_restart_script();

} // namespace pi::winsim
