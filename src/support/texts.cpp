#include <system_error>
#include <vector>

#include "base/version.h"
#include "os/files.h"
#include "support/support_file.h"
#include "text/text.h"

namespace pi::support {

namespace {

std::string join_lines(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += '\n';
        out += items[i];
    }
    return out;
}

} // namespace

std::string iso_local_time(const os::LocalTime& t) {
    return os::format_time(t, t.microsecond != 0 ? "%Y-%m-%dT%H:%M:%S.%6" : "%Y-%m-%dT%H:%M:%S");
}

std::string summary_text(const SupportInputs& in) {
    return join_lines({
        "Velmor Printer Installer Support file",
        "Created: " + iso_local_time(in.created),
        std::string("App version: ") + APP_VERSION,
        "",
        in.install_summary,
        "",
        "Log path: " + os::utf8(in.log_file_path),
        "Driver directory: " + (in.driver_dir.empty() ? std::string("(not prepared)") : in.driver_dir),
        "Model count: " + std::to_string(in.model_count),
        "Selected protocol: " + in.protocol,
        "Current printer name field: " + text::trim(in.printer_name_field),
        "Current printer host field: " + text::trim(in.host_field),
        "Current queue field: " + text::trim(in.queue_field),
    });
}

std::string environment_text(const EnvironmentFacts& f, const SupportInputs& in) {
    return join_lines({
        "Computer Name: " + f.computer_name,
        "User Name: " + f.user_name,
        "OS: " + f.os,
        "Machine: " + f.machine,
        "Processor: " + f.processor,
        f.runtime,
        "Executable: " + f.executable,
        "Frozen...: " + f.unpack_dir,
        std::string("Admin: ") + (f.admin ? "True" : "False"),
        "App data dir: " + os::utf8(in.app_dir),
        "Temp dir: " + os::utf8(in.temp_dir),
    });
}

void write_text_file(const std::filesystem::path& file, const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // Created new: a hard link planted at the name in the workspace must not carry the text out.
    os::write_new_file(file, bytes);
}

} // namespace pi::support
