#include "exec/process.h"

#include "os/os.h"
#include "text/cp1252.h"
#include "text/text.h"

namespace pi::exec {

std::string decode_output(std::string bytes) {
    // Code page 1252 by our own table on every platform: it agrees with the log's encoding
    // about the five undefined bytes, and passes ASCII output through without a copy.
    std::string text =
        os::ansi_code_page() == 1252 ? cp1252::to_utf8_replacing(std::move(bytes)) : os::decode_ansi(bytes);
    text::normalize_newlines_in_place(text);
    return text;
}

SpawnResult spawn_and_capture(const SpawnOptions& options) {
    RawCapture raw = spawn_raw(options);
    SpawnResult r;
    r.exit_code = raw.exit_code;
    r.timed_out = raw.timed_out;
    if (!raw.timed_out) {
        r.stdout_text = decode_output(std::move(raw.stdout_bytes));
        r.stderr_text = decode_output(std::move(raw.stderr_bytes));
    }
    return r;
}

} // namespace pi::exec
