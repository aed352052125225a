// The Windows entry point (GUI subsystem, wide arguments read through the OS seam).
#include <windows.h>

#include "main/package_pin.h"
#include "main/startup.h"
#include "ui/app.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything loads a DLL: only from System32, never from the program's folder (a
    // Downloads folder) or the current one.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return pi::main::start(pi::main::real_startup_system(), [] {
        pi::ui::win32::MainWindow window;
        pi::ui::PrinterInstallerApp app(window, pi::ui::real_app_system(pi::shipped_package_sha256()));
        window.show();
        // Only close_app destroys the window, which ends the loop.
        window.run_message_loop();
        return 0;
    });
}
