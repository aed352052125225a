// The native entry point. Nothing here can grant administrator rights, so instead of a relaunch
// that would go nowhere the program says where it runs and stops.
#include <cstdio>

#include "app/startup.h"
#include "main/run.h"

int main() {
    auto system = pi::app::real_startup_system();
    if (!pi::app::is_admin(system)) {
        std::fputs("Printer Installer runs only on Windows, with administrator rights.\n", stderr);
        return 1;
    }
    return pi::app::start(system, [] { return pi::app::run_elevated(); });
}
