// Driving the real window in-process: a bounded message pump and a thread that answers message
// boxes, so that no test ever waits on a box.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "os/os.h"
#include "os/win32.h"
#include "ui/app.h"
#include "ui/win32/main_window.h"

namespace pi::test {

// What a controller under test runs on: data and temporary folders below `root`, resources and
// the driver package from `resources`, and no file manager.
inline ui::AppSystem window_test_system(const std::filesystem::path& root,
                                        const std::filesystem::path& resources) {
    std::filesystem::create_directories(root / "Temp");
    ui::AppSystem s;
    s.folders.get_env = [root](const std::string& name) -> std::optional<std::string> {
        if (name == "ProgramData") return os::utf8(root / "ProgramData");
        return std::nullopt;
    };
    s.folders.temp_folder = [root] { return root / "Temp"; };
    s.is_windows = [] { return true; };
    s.resource_path = [resources](const std::string& name) { return resources / os::u8path(name); };
    s.prepare_drivers = [zip = resources / "mx_driver.zip"](const std::filesystem::path& temp_dir) {
        return catalogue::prepare_drivers(temp_dir, zip);
    };
    s.open_folder = [](const std::filesystem::path&) {};
    return s;
}

// Runs the window's messages until `done` holds; false when `timeout` passes first.
inline bool pump_until(ui::win32::MainWindow& window, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            window.dispatch(msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Runs everything queued for the window so far, callbacks and the boxes they show included: a
// callback posted now runs after all of it.
inline bool pump_pending(ui::win32::MainWindow& window) {
    auto ran = std::make_shared<bool>(false);
    window.post([ran] { *ran = true; });
    return pump_until(window, [ran] { return *ran; });
}

inline std::wstring window_text(HWND h) {
    wchar_t buf[1024] = {};
    ::GetWindowTextW(h, buf, 1024);
    return buf;
}

// A visible dialog box (#32770) of this process with the given title. Test programs run side by
// side on one Wine desktop, so a box of another process must never be answered.
inline HWND find_own_box(const std::wstring& title) {
    struct Search {
        const std::wstring* title;
        HWND found = nullptr;
    } search{&title};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            wchar_t cls[16] = {};
            ::GetClassNameW(h, cls, 16);
            if (pid != ::GetCurrentProcessId() || std::wstring(cls) != L"#32770" || !::IsWindowVisible(h))
                return TRUE;
            wchar_t text[256] = {};
            ::GetWindowTextW(h, text, 256);
            if (*s->title != text) return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Finds dialog boxes (#32770) of this process with one of the given titles, notes their text and
// presses a button (OK unless told otherwise).
class BoxAnswerer {
  public:
    struct Seen {
        std::string title;
        std::string text;
    };

    explicit BoxAnswerer(std::vector<std::wstring> titles, int button = IDOK)
        : titles_(std::move(titles)), button_(button), thread_([this] { run(); }) {}
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

  private:
    void run() {
        while (!stop_) {
            for (const auto& title : titles_) {
                HWND box = find_own_box(title);
                if (!box) continue;
                wchar_t text[2048] = {};
                ::GetDlgItemTextW(box, 0xFFFF, text, 2048); // the message text of a message box
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({pi::win32::narrow(title), pi::win32::narrow(text)});
                }
                HWND button = ::GetDlgItem(box, button_);
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                               reinterpret_cast<LPARAM>(button));
                // However long it takes to go: a box still there must not be counted twice.
                while (!stop_ && ::IsWindow(box))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::wstring> titles_;
    int button_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace pi::test
