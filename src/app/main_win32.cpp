// The Windows entry point (GUI subsystem, wide arguments read through the OS seam).
#include <windows.h>

#include "app/run.h"
#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return pi::app::start(pi::app::real_startup_system(), [] { return pi::app::run_elevated(); });
}
