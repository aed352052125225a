// Driving the real window in-process: a bounded message pump and a thread that answers message
// boxes, so that no test ever waits on a box.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/os.h"
#include "os/win32.h"
#include "test_support/gate.h"
#include "test_support/silent_worker.h"
#include "test_support/temp_dir.h"
#include "ui/app.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_box.h"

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

// The desktop at another size for as long as it lives.
struct DisplayMode {
    DisplayMode(DWORD width, DWORD height) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        changed = ::ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) ==
                  DISP_CHANGE_SUCCESSFUL;
    }
    ~DisplayMode() {
        if (changed) ::ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    }
    DisplayMode(const DisplayMode&) = delete;
    DisplayMode& operator=(const DisplayMode&) = delete;
    bool changed = false;
};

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

// A caption as it shows: an access key's "&" marks the letter underlined, "&&" shows as "&".
inline std::wstring shown_text(HWND h) {
    std::wstring text = window_text(h), out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The height of a line of a control's text in its own font.
inline int text_height(HWND control) {
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return tm.tmHeight;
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

// The message of one of the program's boxes, with LF line ends as the program wrote it (the box
// shows CR LF). Empty for other dialogs.
inline std::string box_text(HWND box) {
    HWND text = ::GetDlgItem(box, ui::win32::MESSAGE_TEXT_ID);
    if (!text) return "";
    std::wstring s(static_cast<std::size_t>(::GetWindowTextLengthW(text)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(::GetWindowTextW(text, s.data(), static_cast<int>(s.size()))));
    std::wstring out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n')) out += s[i];
    return pi::win32::narrow(out);
}

// The clipboard, opened once no other program holds it (Wine's clipboard manager opens it
// after each change to pass it on to X).
inline bool open_clipboard() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::OpenClipboard(nullptr)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline void set_clipboard(const std::wstring& s) {
    if (!open_clipboard()) return;
    ::EmptyClipboard();
    const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
    pi::win32::UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    std::memcpy(::GlobalLock(memory.get()), s.c_str(), bytes);
    ::GlobalUnlock(memory.get());
    if (::SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
    ::CloseClipboard();
}

inline std::wstring clipboard() {
    std::wstring out;
    if (!open_clipboard()) return out;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            out = p;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return out;
}

// Finds dialog boxes (#32770) of this process with one of the given titles, notes their text and
// presses a button (OK unless told otherwise).
// Chooses an item of the next context menu this process shows by its access key, from a thread of
// its own while the caller opens the menu and pumps; join() tells whether a menu was answered.
class MenuChooser {
  public:
    explicit MenuChooser(wchar_t key)
        : thread_([this, key] {
              for (int i = 0; i < 500 && !chose_; ++i) {
                  HWND menu = ::FindWindowW(L"#32768", nullptr);
                  DWORD pid = 0;
                  if (menu) ::GetWindowThreadProcessId(menu, &pid);
                  if (menu && pid == ::GetCurrentProcessId() && ::IsWindowVisible(menu)) {
                      ::PostMessageW(menu, WM_KEYDOWN, key, 0);
                      chose_ = true;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~MenuChooser() {
        if (thread_.joinable()) thread_.join();
    }
    bool join() {
        thread_.join();
        return chose_;
    }

  private:
    std::atomic<bool> chose_{false};
    std::thread thread_;
};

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
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({pi::win32::narrow(title), box_text(box)});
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

// The controller on a real window, with its folders in a temporary folder and the program's
// resources from `bin_dir`.
class GuiHarness {
  public:
    explicit GuiHarness(const std::filesystem::path& bin_dir)
        : driver_zip(bin_dir / "mx_driver.zip"), resources(bin_dir) {}
    ~GuiHarness() {
        if (gate) gate->open();
        if (app && !pump_until(
                       *window, [this] { return !app->loading_drivers; }, WORKER_BOUND))
            end_for_silent_worker("driver preparation", app->log_file_path, WORKER_BOUND);
        app.reset();
        window.reset();
        log::close();
    }
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    TempDir tmp;
    std::filesystem::path driver_zip;
    std::filesystem::path resources;
    std::shared_ptr<Gate> gate; // when set, preparation waits for it
    std::vector<std::filesystem::path> opened;
    std::unique_ptr<ui::win32::MainWindow> window = std::make_unique<ui::win32::MainWindow>();
    std::unique_ptr<ui::PrinterInstallerApp> app;

    ui::PrinterInstallerApp& start() {
        ui::AppSystem s = window_test_system(tmp.path(), resources);
        s.prepare_drivers = [zip = driver_zip, gate = gate](const std::filesystem::path& temp_dir) {
            if (gate) gate->wait();
            return catalogue::prepare_drivers(temp_dir, zip);
        };
        s.open_folder = [this](const std::filesystem::path& p) { opened.push_back(p); };
        app = std::make_unique<ui::PrinterInstallerApp>(*window, s);
        window->show();
        return *app;
    }
    bool wait_until_prepared() {
        return pump_until(*window, [this] { return !app->loading_drivers; });
    }
    HWND hwnd() const { return window->handle(); }
    HWND part(ui::Part p) const { return window->part(p); }
    HWND control(ui::Control c) const { return window->control(c); }
};

} // namespace pi::test
