#include "exec/runner.h"

#include <algorithm>

#include "base/errors.h"
#include "exec/process.h"
#include "exec/quoting.h"
#include "log/log.h"
#include "text/text.h"

namespace pi::exec {

namespace {

void log_stream(const char* label, const std::string& text) {
    // The test is on the text as captured: output of blanks alone still gets its line.
    if (!text.empty()) log::write(log::Level::debug, label, text::trim_view(text));
}

void log_output(const CommandResult& result) {
    log_stream("stdout: ", result.stdout_text);
    log_stream("stderr: ", result.stderr_text);
}

void check_exit_code(const std::vector<std::string>& args, const CommandResult& result,
                     const RunOptions& options) {
    if (!options.check) return;
    const auto& ok = options.ok_returncodes;
    if (std::find(ok.begin(), ok.end(), result.exit_code) != ok.end()) return;
    const std::string& detail = result.stderr_text.empty() ? result.stdout_text : result.stderr_text;
    throw InstallError("Command failed with exit code " + std::to_string(result.exit_code) + ": " +
                       join_arguments(args) + "\n" + text::trim(detail));
}

} // namespace

CommandResult run_process(const std::vector<std::string>& args, const RunOptions& options) {
    log::debug("Running process: " + join_arguments(args));
    SpawnOptions spawn;
    spawn.args = args;
    spawn.timeout = std::chrono::seconds(std::max(options.timeout, 0));
    spawn.create_no_window = true;
    spawn.resolve_in_system_folder = true;
    SpawnResult r = spawn_and_capture(spawn);
    if (r.timed_out)
        throw CommandTimeout("Command '" + format_argument_list(args) + "' timed out after " +
                             std::to_string(options.timeout) + " seconds");
    CommandResult result{r.exit_code, std::move(r.stdout_text), std::move(r.stderr_text)};
    log_output(result);
    check_exit_code(args, result, options);
    return result;
}

} // namespace pi::exec
