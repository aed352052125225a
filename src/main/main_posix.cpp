// The native entry point. Nothing here can grant administrator rights, so instead of a relaunch
// that would go nowhere the program says where it runs and stops.
#include <cstdio>

#include "main/run.h"
#include "main/startup.h"

int main() {
    auto system = pi::main::real_startup_system();
    if (!pi::main::is_admin(system)) {
        std::fputs("Printer Installer runs only on Windows, with administrator rights.\n", stderr);
        return 1;
    }
    return pi::main::start(system, [] { return pi::main::run_elevated(); });
}
