#include "sim/session.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "os/os.h"
#include "sim/plant_link.h"
#include "sim/platform.h"
#include "text/text.h"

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

namespace {

// As a program of the same user would try it: rename the folder aside, then a link in its place.
std::string swap_folder(const Fault& f) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path in = os::u8path(f.swap_in);
    for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = os::utf8(it->path().filename());
        if (name.rfind(f.swap_prefix, 0) != 0) continue;
        fs::rename(it->path(), in / os::u8path(name + ".moved"), ec);
        if (ec) return "refused";
        winsim::plant_link(it->path(), os::u8path(f.swap_to));
        return "moved";
    }
    return "not found";
}

} // namespace

void out(std::string_view utf8) { write_stdout(to_console(utf8)); }
void err(std::string_view utf8) { write_stderr(to_console(utf8)); }

Session::Session(std::string tool) : tool_(std::move(tool)), dir_(state_dir()) {
    state_ = load_state(dir_);
    faults_ = load_faults(dir_);
    std::error_code ec;
    append_start(dir_, {tool_, os::utf8(std::filesystem::current_path(ec)), environment_entries()});
}

std::optional<Fault> Session::begin(const std::string& operation, const std::vector<std::string>& values) {
    int n = ++state_.call_counts[tool_ + " " + operation];
    save();
    append_call(dir_, {tool_, operation, values});
    auto f = find_fault(faults_, tool_, operation, n);
    if (!f) return f;
    if (f->stop_spooler) {
        state_.spooler_status = SpoolerStatus::stopped;
        state_.pending_polls = 0;
        save();
    }
    if (!f->swap_in.empty()) append_call(dir_, {tool_, "swap", {swap_folder(*f)}});
    if (f->sleep_seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(f->sleep_seconds));
    if (f->grandchild_seconds > 0) start_pipe_holder({"sleep", std::to_string(f->grandchild_seconds)});
    if (!f->stdout_text.empty()) out(f->stdout_text);
    if (!f->stderr_text.empty()) err(f->stderr_text);
    return f;
}

void Session::save() { save_state(dir_, state_); }

} // namespace pi::winsim
