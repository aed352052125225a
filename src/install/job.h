// The install request and the checks a request must pass before it is accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pi::install {

// One accepted request, built once and handed whole to the installation's worker thread.
struct InstallJob {
    const std::string printer_name; // trimmed
    const std::string host;         // trimmed
    const std::string port_name;    // always the host
    const std::string queue_name;   // trimmed; empty unless the protocol is "LPR"
    const std::string protocol;     // trimmed and upper-cased; "LPR" in practice
    const std::string model;        // also the driver name
    const std::string inf_path;     // full path of the INF file that declares the model
    const bool open_properties;     // kept from the window's flag; nothing reads it
};

// Characters Windows refuses in a printer name.
inline constexpr std::string_view INVALID_PRINTER_NAME_CHARS = "\\/:*?\"<>|";
// The queue-name rule, matched against the whole name (see is_valid_queue_name).
inline constexpr std::string_view QUEUE_NAME_REGEX = "^[A-Za-z0-9._-]{1,127}$";
// Counted in characters (code points), not bytes.
inline constexpr std::size_t MAX_PRINTER_NAME_LENGTH = 220;

// True when QUEUE_NAME_REGEX matches the whole text.
bool is_valid_queue_name(std::string_view queue_name);

// An IPv4 or IPv6 address literal (zone identifier allowed), or a host name by the usual label
// rules. White space at both ends is ignored; a control character or line separator anywhere
// else refuses it.
bool is_valid_host(std::string_view host);

// The entry of the request a check is about.
enum class Input { printer_name, host, queue_name };

// A refused request: the entry whose own value failed the first failed check, and its message.
struct Refusal {
    Input input;
    std::string message;
    bool operator==(const Refusal&) const = default;
};

// The first failed check, or nullopt when the request may go ahead. The checks run on the name,
// the host and the queue in turn. The texts come trimmed, the protocol upper-cased, as
// install_printer prepares them.
std::optional<Refusal> validate_inputs(std::string_view printer_name, std::string_view host,
                                       std::string_view queue_name, std::string_view protocol);

} // namespace pi::install
