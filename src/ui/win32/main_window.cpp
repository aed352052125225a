// The window itself: its class, messages, posted callbacks, layout and DPI.
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "log/log.h"
#include "os/win32.h"
#include "ui/win32/message_box.h"

namespace pi::ui::win32 {

namespace {

constexpr wchar_t CLASS_NAME[] = L"VelmorPrinterInstallerWindow";
constexpr UINT WM_POSTED_CALLBACK = WM_APP + 1;

} // namespace

MainWindow::MainWindow() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    // WIC and the file dialog need COM on the window thread.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    com_initialised_ = SUCCEEDED(hr);
    static const ATOM window_class = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MainWindow::window_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = CLASS_NAME;
        return ::RegisterClassExW(&wc);
    }();
    if (!window_class) {
        if (com_initialised_) ::CoUninitialize();
        pi::win32::throw_last_error("RegisterClassExW");
    }
    HWND hwnd =
        ::CreateWindowExW(EX_STYLE, CLASS_NAME, L"", STYLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!hwnd) {
        if (com_initialised_) ::CoUninitialize();
        pi::win32::throw_last_error("CreateWindowExW");
    }
    dpi_ = ::GetDpiForWindow(hwnd);
    if (dpi_ == 0) dpi_ = 96;
}

MainWindow::~MainWindow() {
    if (HWND hwnd = hwnd_) ::DestroyWindow(hwnd);
    if (com_initialised_) ::CoUninitialize();
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->handle_message(msg, wp, lp);
}

LRESULT MainWindow::handle_message(UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = hwnd_;
    switch (msg) {
    case WM_POSTED_CALLBACK: on_posted_callback(lp); return 0;
    case WM_CLOSE: on_close(); return 0;
    case WM_DESTROY: clear_accessibility(); break;
    case WM_NCDESTROY: {
        LRESULT r = ::DefWindowProcW(hwnd, msg, wp, lp);
        on_destroyed();
        return r;
    }
    case WM_GETMINMAXINFO: on_min_max_info(*reinterpret_cast<MINMAXINFO*>(lp)); return 0;
    case WM_SIZE: on_size(wp); return 0;
    case WM_ACTIVATE:
        if (on_activate(wp)) return 0;
        break;
    case WM_SETFOCUS:
        if (restore_focus()) return 0;
        break;
    case WM_NEXTDLGCTL: next_dialog_control(wp, lp); return 0;
    case WM_SETCURSOR:
        if (on_set_cursor(lp)) return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return on_control_colour(reinterpret_cast<HDC>(wp));
    case DM_GETDEFID: return on_get_default_id();
    case WM_DPICHANGED: on_dpi_changed(HIWORD(wp), *reinterpret_cast<const RECT*>(lp)); return 0;
    case WM_COMMAND:
        if (lp) on_command(LOWORD(wp), HIWORD(wp));
        return 0;
    case WM_VSCROLL: on_vertical_scroll(LOWORD(wp)); return 0;
    case WM_MOUSEWHEEL: on_mouse_wheel(GET_WHEEL_DELTA_WPARAM(wp)); return 0;
    case WM_CONTEXTMENU:
        if (on_context_menu(reinterpret_cast<HWND>(wp), lp)) return 0;
        break;
    case WM_MEASUREITEM:
        if (on_measure_item(*reinterpret_cast<MEASUREITEMSTRUCT*>(lp))) return TRUE;
        break;
    case WM_DRAWITEM:
        if (on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
        break;
    default: break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void MainWindow::on_posted_callback(LPARAM lp) {
    std::unique_ptr<std::function<void()>> callback(reinterpret_cast<std::function<void()>*>(lp));
    guarded(*callback);
}

void MainWindow::on_close() {
    if (close_handler_) guarded(close_handler_);
}

void MainWindow::on_size(WPARAM kind) {
    if (kind != SIZE_MINIMIZED) relayout();
}

bool MainWindow::on_activate(WPARAM wp) {
    // As a dialog does: the control that had the focus gets it back, after a box too. Which one
    // that is follows every change of focus: when the window is minimised or left, the focus is
    // already gone.
    if (LOWORD(wp) == WA_INACTIVE) return true;
    return restore_focus();
}

bool MainWindow::on_set_cursor(LPARAM lp) {
    if (!busy_ || LOWORD(lp) != HTCLIENT) return false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
    return true;
}

LRESULT MainWindow::on_control_colour(HDC dc) {
    // Captions, frames and disabled entries in the system's own colours, high contrast too.
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT MainWindow::on_get_default_id() {
    HWND install = part(Part::install_button);
    return install ? MAKELRESULT(::GetDlgCtrlID(install), DC_HASDEFID) : 0;
}

bool MainWindow::on_measure_item(MEASUREITEMSTRUCT& m) {
    if (m.CtlType != ODT_LISTBOX) return false;
    m.itemHeight = static_cast<UINT>(list_item_height());
    return true;
}

bool MainWindow::on_draw_item(const DRAWITEMSTRUCT& d) {
    if (d.hwndItem && d.hwndItem == part(Part::model_listbox)) {
        draw_list_item(d);
        return true;
    }
    if (d.hwndItem && d.hwndItem == part(Part::logo)) {
        draw_logo(d);
        return true;
    }
    if (d.hwndItem && d.hwndItem == part(Part::status_label)) {
        draw_status(d);
        return true;
    }
    return false;
}

void MainWindow::on_command(int id, int code) {
    auto is = [&](Part p) { return part(p) && ::GetDlgCtrlID(part(p)) == id; };
    if (code == EN_CHANGE) {
        if (is(Part::search_entry) && commands_.search_changed) guarded(commands_.search_changed);
        return;
    }
    bool list = is(Part::model_listbox);
    bool entry =
        is(Part::name_entry) || is(Part::ip_entry) || is(Part::queue_entry) || is(Part::search_entry);
    if ((list && code == LBN_SETFOCUS) || (entry && code == EN_SETFOCUS) ||
        (!list && !entry && code == BN_SETFOCUS)) {
        on_focus_gained(::GetDlgItem(hwnd_, id));
        return;
    }
    if (code != BN_CLICKED) return;
    auto run = [this](const std::function<void()>& f) {
        if (f) guarded(f);
    };
    if (is(Part::install_button))
        run(commands_.install_printer);
    else if (is(Part::bundle_button))
        run(commands_.export_support_bundle);
    else if (is(Part::log_button))
        run(commands_.open_log_folder);
    else if (is(Part::close_button))
        run(commands_.close_app);
    else if (is(Part::protocol_radio) && commands_.protocol_selected)
        guarded([this] { commands_.protocol_selected("LPR"); });
}

void MainWindow::on_destroyed() {
    HWND hwnd = hwnd_.exchange(nullptr);
    parts_.fill(nullptr);
    // Callbacks still queued for this window are freed, never run.
    MSG msg;
    while (::PeekMessageW(&msg, hwnd, WM_POSTED_CALLBACK, WM_POSTED_CALLBACK, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
}

void MainWindow::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        auto failure = std::current_exception();
        log::error_with_details("Unexpected failure in the window: " + log::message_of(failure), failure);
    }
}

void MainWindow::post(std::function<void()> callback) {
    HWND hwnd = hwnd_;
    if (!hwnd) return;
    auto heap = std::make_unique<std::function<void()>>(std::move(callback));
    // Ownership passes to the message only once it is queued.
    if (::PostMessageW(hwnd, WM_POSTED_CALLBACK, 0, reinterpret_cast<LPARAM>(heap.get()))) heap.release();
}

void MainWindow::dispatch(MSG& msg) {
    HWND hwnd = hwnd_;
    if (press_default_button(msg)) return;
    if (hwnd && ::IsDialogMessageW(hwnd, &msg)) {
        // The dialog manager takes the default look off every button when Tab leaves them.
        update_default_button();
        return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void MainWindow::run_message_loop() {
    MSG msg;
    while (hwnd_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0)
        dispatch(msg);
}

void MainWindow::show() {
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
}

void MainWindow::set_busy(bool busy) {
    busy_ = busy;
    // The pointer changes now when it is over the window, not only at its next move.
    HWND hwnd = hwnd_;
    POINT at;
    if (!hwnd || !::GetCursorPos(&at)) return;
    HWND under = ::WindowFromPoint(at);
    if (under != hwnd && !::IsChild(hwnd, under)) return;
    auto hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

void MainWindow::set_title(const std::string& title) {
    ::SetWindowTextW(hwnd_, pi::win32::widen(title).c_str());
}

void MainWindow::set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

void MainWindow::set_min_size(int width, int height) { min_size_ = {width, height}; }

bool MainWindow::set_icon(const std::filesystem::path& ico) {
    auto load = [&](int metric) {
        int size = ::GetSystemMetricsForDpi(metric, dpi_);
        return UniqueIcon(
            static_cast<HICON>(::LoadImageW(nullptr, ico.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE)));
    };
    UniqueIcon big = load(SM_CXICON), small = load(SM_CXSMICON);
    if (!big || !small) return false;
    ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    big_icon_ = std::move(big);
    small_icon_ = std::move(small);
    return true;
}

void MainWindow::message_box(BoxKind kind, const std::string& title, const std::string& text) {
    show_message_box(hwnd_, kind, title, text);
}

void MainWindow::redraw_now() {
    if (HWND hwnd = hwnd_) ::RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void MainWindow::destroy() {
    if (HWND hwnd = hwnd_) ::DestroyWindow(hwnd);
}

} // namespace pi::ui::win32
