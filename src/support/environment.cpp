#include "support/support_file.h"

namespace pi::support {

EnvironmentFacts current_environment() {
    EnvironmentFacts f;
    f.computer_name = os::get_env("COMPUTERNAME").value_or("");
    f.user_name = os::get_env("USERNAME").value_or("");
    f.os = os::os_description();
    f.machine = os::machine_type();
    f.processor = os::processor_description();
    f.runtime = runtime_line();
    f.executable = os::utf8(os::executable_path());
    // The resource files sit beside the executable; nothing is unpacked for a run, so the
    // line stays empty (the executable's folder is already on the line above).
    f.unpack_dir = "";
    f.admin = os::is_user_an_admin();
    return f;
}

} // namespace pi::support
