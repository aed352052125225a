#include "exec/process.h"

#include "os/os.h"
#include "os/text.h"

namespace pi::exec {

std::string decode_output(const std::string& bytes) {
    return text::normalize_newlines(os::decode_ansi(bytes));
}

SpawnResult spawn_and_capture(const SpawnOptions& options) {
    RawCapture raw = spawn_raw(options);
    SpawnResult r;
    r.exit_code = raw.exit_code;
    r.timed_out = raw.timed_out;
    if (!raw.timed_out) {
        r.stdout_text = decode_output(raw.stdout_bytes);
        r.stderr_text = decode_output(raw.stderr_bytes);
    }
    return r;
}

} // namespace pi::exec
