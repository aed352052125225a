#include "install/tools.h"

#include <thread>

#include "catalogue/catalogue.h"
#include "exec/process.h"

namespace pi::install {

Tools real_tools() {
    Tools t;
    t.run_process = [](const std::vector<std::string>& args, const exec::RunOptions& options) {
        return exec::run_process(args, options);
    };
    t.run_powershell = [](const std::string& script, const exec::RunOptions& options) {
        return exec::run_powershell(script, options);
    };
    t.run_unlogged = [](const std::vector<std::string>& args) {
        exec::SpawnOptions options;
        options.args = args;
        // A windowed program has no console for its children to share: without this flag each
        // console tool would get a console window of its own over ours.
        options.create_no_window = true;
        exec::SpawnResult r = exec::spawn_and_capture(options);
        return exec::CommandResult{r.exit_code, std::move(r.stdout_text), std::move(r.stderr_text)};
    };
    t.architecture = [] { return catalogue::get_architecture(); };
    t.now = [] { return std::chrono::steady_clock::now(); };
    t.sleep_for = [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); };
    return t;
}

} // namespace pi::install
