#include "install/job.h"

#include "text/text.h"

namespace pi::install {

bool is_valid_queue_name(std::string_view queue_name) {
    if (queue_name.empty() || queue_name.size() > 127) return false;
    for (char c : queue_name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<Refusal> validate_inputs(std::string_view printer_name, std::string_view host,
                                       std::string_view queue_name, std::string_view protocol) {
    if (printer_name.empty()) return Refusal{Input::printer_name, "Please enter the printer name."};
    if (text::code_point_count(printer_name) > MAX_PRINTER_NAME_LENGTH)
        return Refusal{Input::printer_name, "Printer name is too long."};
    // The name goes verbatim into the registry files and command lines: a control character would
    // start a new registry line, and PrintUIEntry reads an argument that begins with "@" as a
    // file of further arguments, so such names are refused like the nine characters.
    if (printer_name.find_first_of(INVALID_PRINTER_NAME_CHARS) != std::string_view::npos ||
        text::first_line_breaker(printer_name) || printer_name.front() == '@')
        return Refusal{Input::printer_name, "Printer name contains invalid characters: \\ / : * ? \" < > |"};
    if (host.empty()) return Refusal{Input::host, "Please enter the printer IP address or hostname."};
    if (!is_valid_host(host)) return Refusal{Input::host, "Enter a valid IP address or hostname."};
    if (protocol == "LPR") {
        if (queue_name.empty())
            return Refusal{Input::queue_name, "Please enter the queue name for LPR printing."};
        if (!is_valid_queue_name(queue_name))
            return Refusal{Input::queue_name,
                           "Queue name may only contain letters, numbers, dots, underscores, and hyphens."};
    }
    return std::nullopt;
}

} // namespace pi::install
