#include "sim/session.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "os/os.h"
#include "os/text.h"
#include "sim/platform.h"

namespace pi::winsim {

std::string to_console(std::string_view utf8) {
    std::string bytes;
    for (char32_t c : text::to_u32(utf8)) {
        if (c == '\n') {
            bytes += "\r\n";
        } else {
            bytes += os::encode_ansi(c).value_or("?");
        }
    }
    return bytes;
}

void out(std::string_view utf8) { write_stdout(to_console(utf8)); }
void err(std::string_view utf8) { write_stderr(to_console(utf8)); }

Session::Session(std::string tool) : tool_(std::move(tool)), dir_(state_dir()) {
    state_ = load_state(dir_);
    faults_ = load_faults(dir_);
    std::error_code ec;
    append_start(dir_, {tool_, os::utf8(std::filesystem::current_path(ec)), os::get_env("PSModulePath"),
                        os::get_env("ProgramFiles")});
}

std::optional<Fault> Session::begin(const std::string& operation, const std::vector<std::string>& values) {
    int n = ++state_.call_counts[tool_ + " " + operation];
    save();
    append_call(dir_, {tool_, operation, values});
    auto f = find_fault(faults_, tool_, operation, n);
    if (!f) return f;
    if (f->stop_spooler) {
        state_.spooler_status = "Stopped";
        state_.pending_polls = 0;
        save();
    }
    if (f->sleep_seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(f->sleep_seconds));
    if (f->grandchild_seconds > 0) start_pipe_holder({"sleep", std::to_string(f->grandchild_seconds)});
    if (!f->stdout_text.empty()) out(f->stdout_text);
    if (!f->stderr_text.empty()) err(f->stderr_text);
    return f;
}

void Session::save() { save_state(dir_, state_); }

} // namespace pi::winsim
