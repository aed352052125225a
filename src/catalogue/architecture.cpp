#include "catalogue/catalogue.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::catalogue {

namespace {
bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
} // namespace

std::string get_architecture(std::string_view machine_type, std::string_view processor_description) {
    const std::string machine = text::ascii_lower(machine_type);
    const std::string processor = text::ascii_lower(processor_description);
    // The processor's description is trusted first: under emulation the machine type can name
    // the emulated architecture instead of the real one.
    if (has(processor, "arm") || has(processor, "qualcomm")) return has(processor, "64") ? "ARM64" : "ARM";
    if (has(machine, "arm64") || has(machine, "aarch64")) return "ARM64";
    if (has(machine, "arm")) return "ARM";
    if (has(machine, "x86_64") || has(machine, "amd64")) return "x64";
    if (has(machine, "x86") || has(machine, "i386") || has(machine, "i686")) return "x86";
    return "Unknown";
}

std::string get_architecture() { return get_architecture(os::machine_type(), os::processor_description()); }

} // namespace pi::catalogue
