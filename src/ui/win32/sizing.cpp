// Measuring and placing: natural sizes, the layout on the client area, the frame on the work
// area, the minimum track size and a change of scale.
#include "ui/win32/main_window.h"

#include <algorithm>

#include "os/win32.h"
#include "ui/status_line.h"

namespace pi::ui::win32 {

namespace {

constexpr int ENTRY_WIDTH_CHARS = 35;
constexpr int LIST_WIDTH_CHARS = 20;
constexpr int LIST_LINES = 12;
constexpr int FEW_LIST_LINES = 3; // what the list keeps on a screen too low for the whole window
constexpr int FEW_ENTRY_CHARS = 15;

} // namespace

LayoutMetrics MainWindow::layout_metrics(bool with_logo, bool buttons_in_two_rows) {
    // A labelled frame's caption sits on its top border; its other borders are thin lines.
    int border = scale(2);
    layout::Margin frame{border, font_height(default_font_.get()), border, border};
    return {[this](Part p) { return natural(p); },
            [this](int px) { return scale(px); },
            frame,
            with_logo,
            buttons_in_two_rows,
            [this](Part p) { return least(p); }};
}

void MainWindow::build_layout() {
    layout_ = std::make_unique<MainLayout>(layout_metrics(layout_logo_, layout_two_rows_));
}

void MainWindow::fit_layout(layout::Size client) {
    // The status line wraps within the window where the window is narrower than its wrap length.
    int wrap = std::max(std::min(scale(STATUS_WRAP_LENGTH), client.width - 2 * scale(12)), scale(100));
    if (wrap != status_wrap_) {
        status_wrap_ = wrap;
        forget_size(Part::status_label);
    }
    // The buttons two by two where the four in a row would not show their texts whole.
    bool two_rows = MainLayout(layout_metrics(false, false)).minimum().width > client.width;
    // Where the list would get fewer than its few lines, the logo gives way: smaller, its shape
    // kept, and where it would be lower than the two title lines beside it, not at all; so too
    // where it leaves too little width.
    bool with_logo = false;
    if (logo_ && part(Part::logo)) {
        logo_height_ = logo_->height;
        forget_size(Part::logo);
        MainLayout full(layout_metrics(true, two_rows));
        int shortfall = full.minimum().height - client.height;
        int titles = natural(Part::header).height + natural(Part::subheader).height;
        int height = logo_->height - std::max(shortfall, 0);
        with_logo = height >= titles && full.minimum().width <= client.width;
        logo_height_ = with_logo ? height : 0;
        forget_size(Part::logo);
        if (bool(::IsWindowVisible(part(Part::logo))) != with_logo)
            ::ShowWindow(part(Part::logo), with_logo ? SW_SHOWNA : SW_HIDE);
        ::InvalidateRect(part(Part::logo), nullptr, FALSE);
    }
    if (with_logo != layout_logo_ || two_rows != layout_two_rows_) {
        layout_logo_ = with_logo;
        layout_two_rows_ = two_rows;
        build_layout();
    }
}

const MainWindow::FontMetrics& MainWindow::metrics_of(HFONT font) const {
    for (const auto& m : font_metrics_)
        if (m.font == font) return m;
    int height = 0;
    {
        WindowDc dc(hwnd_);
        Selection selected(dc.get(), font);
        TEXTMETRICW tm{};
        ::GetTextMetricsW(dc.get(), &tm);
        height = tm.tmHeight;
    }
    font_metrics_.push_back({font, height, text_extent(font, L"0").width});
    return font_metrics_.back();
}

int MainWindow::font_height(HFONT font) const { return metrics_of(font).height; }

int MainWindow::average_char_width(HFONT font) const { return metrics_of(font).average_char_width; }

int MainWindow::list_item_height() const { return font_height(default_font_.get()) + scale(2); }

layout::Size MainWindow::text_extent(HFONT font, const std::wstring& text, int wrap_width,
                                     bool prefix) const {
    WindowDc dc(hwnd_);
    Selection selected(dc.get(), font);
    RECT r{0, 0, wrap_width, 0};
    // DT_EDITCONTROL breaks a word wider than the line rather than letting it run beyond.
    UINT flags = DT_CALCRECT | (prefix ? 0 : DT_NOPREFIX) |
                 (wrap_width > 0 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE);
    ::DrawTextW(dc.get(), text.empty() ? L" " : text.c_str(), -1, &r, flags);
    return {text.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

layout::Size MainWindow::measure(Part p) const {
    HWND h = part(p);
    HFONT font = font_of(p);
    switch (p) {
    case Part::logo:
        if (!logo_ || logo_->height <= 0) return {};
        return {::MulDiv(logo_->width, logo_height_, logo_->height), logo_height_};
    case Part::card:
    case Part::list_card: return {}; // frames are sized by their contents
    case Part::name_entry:
    case Part::ip_entry:
    case Part::queue_entry:
    case Part::search_entry:
        return {ENTRY_WIDTH_CHARS * average_char_width(font) + scale(8), font_height(font) + scale(8)};
    case Part::protocol_radio: {
        auto t = text_extent(font, window_text(h), 0, true);
        int box = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi_);
        return {box + scale(6) + t.width, std::max(t.height, box) + scale(2)};
    }
    case Part::model_listbox:
        return {LIST_WIDTH_CHARS * average_char_width(font) + ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) +
                    2,
                LIST_LINES * list_item_height() + 2};
    case Part::progress: return {scale(100), scale(16)};
    case Part::status_label: {
        // Its lines as draw_status draws them, each within the wrap length.
        auto lines = shown_status();
        int width = 0;
        for (const auto& line : lines)
            width = std::max(width, text_extent(font, line).width);
        return {width, std::max<int>(static_cast<int>(lines.size()), 1) * font_height(font)};
    }
    case Part::install_button:
    case Part::bundle_button:
    case Part::log_button:
    case Part::close_button: {
        // "Install Printer" has the accent style's inner margin of 10 by 6 pixels.
        bool accent = p == Part::install_button;
        auto t = text_extent(font, window_text(h), 0, true);
        int pad_x = scale(accent ? 10 : 8), pad_y = scale(accent ? 6 : 3);
        return {std::max(t.width + 2 * pad_x + scale(4), scale(75)), t.height + 2 * pad_y + scale(4)};
    }
    case Part::name_caption:
    case Part::ip_caption:
    case Part::port_caption:
    case Part::queue_caption:
    case Part::search_caption: {
        // Room between the widest caption and the fields.
        auto t = text_extent(font, window_text(h), 0, true);
        return {t.width + scale(8), t.height};
    }
    default: {
        // A pixel or two more than the text, which the label may draw beyond its measure.
        auto t = text_extent(font, window_text(h));
        return {t.width + scale(2), t.height};
    }
    }
}

layout::Size MainWindow::least(Part p) {
    auto& cached = least_cache_[static_cast<std::size_t>(p)];
    if (!cached) cached = measure_least(p);
    return *cached;
}

layout::Size MainWindow::measure_least(Part p) {
    layout::Size n = natural(p);
    HFONT font = font_of(p);
    switch (p) {
    case Part::model_listbox: return {n.width, FEW_LIST_LINES * list_item_height() + 2};
    case Part::name_entry:
    case Part::ip_entry:
    case Part::queue_entry:
    case Part::search_entry:
        return {std::min(n.width, FEW_ENTRY_CHARS * average_char_width(font) + scale(8)), n.height};
    case Part::install_button:
    case Part::bundle_button:
    case Part::log_button:
    case Part::close_button: {
        // The text whole with a little room either side, without the usual least button width.
        auto t = text_extent(font, window_text(part(p)), 0, true);
        return {std::min(n.width, t.width + 2 * scale(6) + scale(4)), n.height};
    }
    default: return n;
    }
}

std::vector<std::wstring> MainWindow::shown_status() const {
    HWND status = part(Part::status_label);
    if (!status) return {};
    HFONT font = font_of(Part::status_label);
    auto lines = status_lines(pi::win32::narrow(window_text(status)), [&](const std::string& line) {
        return text_extent(font, pi::win32::widen(line)).width <= status_wrap_;
    });
    std::vector<std::wstring> shown;
    for (const auto& line : lines)
        shown.push_back(pi::win32::widen(line));
    return shown;
}

layout::Size MainWindow::frame_extra() const {
    // Measured on the frame only in its normal state: a minimised one has no client area (and
    // while it is being restored, Windows still reports its minimised frame), a maximised one
    // lies partly off the screen.
    RECT frame, client;
    HWND hwnd = hwnd_;
    if (hwnd && !::IsIconic(hwnd) && !::IsZoomed(hwnd) && ::GetWindowRect(hwnd, &frame) &&
        ::GetClientRect(hwnd, &client) && client.right > 0 && client.bottom > 0) {
        normal_frame_extra_ = layout::Size{(frame.right - frame.left) - client.right,
                                           (frame.bottom - frame.top) - client.bottom};
        return *normal_frame_extra_;
    }
    if (normal_frame_extra_) return *normal_frame_extra_;
    RECT r{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&r, STYLE, FALSE, EX_STYLE, dpi_);
    return {r.right - r.left, r.bottom - r.top};
}

RECT MainWindow::normal_frame() const {
    HWND hwnd = hwnd_;
    RECT frame{};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if ((::IsIconic(hwnd) || ::IsZoomed(hwnd)) && ::GetWindowPlacement(hwnd, &placement))
        return placement.rcNormalPosition;
    ::GetWindowRect(hwnd, &frame);
    return frame;
}

ScreenArea MainWindow::system_screen_near(const RECT& frame) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(::MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &info))
        return {info.rcMonitor, info.rcWork};
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}, work = screen;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {screen, work};
}

namespace {

layout::Rect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

} // namespace

void MainWindow::center(int width, int height) {
    RECT frame;
    ::GetWindowRect(hwnd_, &frame);
    ScreenArea area = screen_near(frame);
    layout::Rect work = rect_of(area.work);
    auto extra = frame_extra();
    auto client = fit_client({scale(width), scale(height)}, extra, {work.width, work.height});
    layout::Size outer{client.width + extra.width, client.height + extra.height};
    auto origin = fitted_origin(rect_of(area.monitor), work, client, outer);
    ::SetWindowPos(hwnd_, nullptr, origin.x, origin.y, outer.width, outer.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::invalidate_natural_sizes() {
    for (auto* cache : {&natural_cache_, &least_cache_})
        for (auto& n : *cache)
            n.reset();
}

void MainWindow::forget_size(Part p) {
    natural_cache_[static_cast<std::size_t>(p)].reset();
    least_cache_[static_cast<std::size_t>(p)].reset();
}

layout::Size MainWindow::natural(Part p) {
    auto& cached = natural_cache_[static_cast<std::size_t>(p)];
    if (!cached) cached = measure(p);
    return *cached;
}

void MainWindow::relayout() {
    HWND hwnd = hwnd_;
    if (!layout_ || !hwnd || relaying_out_) return;
    relaying_out_ = true;
    // Where the smallest layout is higher than the client area, the client area scrolls; the
    // scroll bar takes width, so the layout is fitted again once it shows or goes.
    RECT client{};
    layout::Size content;
    for (int pass = 0; pass < 2; ++pass) {
        ::GetClientRect(hwnd, &client);
        fit_layout({client.right, client.bottom});
        content = {client.right, std::max<int>(client.bottom, layout_->minimum().height)};
        bool scrolls = content.height > client.bottom;
        bool shown = ::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL;
        if (scrolls == shown || pass == 1) break;
        ::ShowScrollBar(hwnd, SB_VERT, scrolls);
    }
    scroll_y_ = std::clamp(scroll_y_, 0, static_cast<int>(content.height - client.bottom));
    if (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL) {
        SCROLLINFO info{sizeof info,
                        SIF_RANGE | SIF_PAGE | SIF_POS,
                        0,
                        content.height - 1,
                        static_cast<UINT>(client.bottom),
                        scroll_y_,
                        0};
        ::SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
    layout_->place(content);
    const int row = list_item_height();
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(PART_COUNT));
    for (std::size_t i = 0; i < PART_COUNT; ++i) {
        HWND child = parts_[i];
        if (!child) continue;
        auto r = layout_->rect(static_cast<Part>(i));
        r.y -= scroll_y_;
        // Whole rows, never a part of one at the bottom; its border is a pixel on each side.
        if (static_cast<Part>(i) == Part::model_listbox && r.height > 2 && row > 0)
            r.height = (r.height - 2) / row * row + 2;
        // Moving a control to where it is costs as much as any move: the status line's changes
        // move only what lies below it, the window's first showing nothing.
        auto& placed = placed_[i];
        if (placed == r) continue;
        placed = r;
        if (batch)
            batch = ::DeferWindowPos(batch, child, nullptr, r.x, r.y, r.width, r.height,
                                     SWP_NOZORDER | SWP_NOACTIVATE);
        else
            ::SetWindowPos(child, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch) ::EndDeferWindowPos(batch);
    // Frames and labels do not repaint what moved inside them on their own.
    for (Part p : {Part::card, Part::list_card, Part::status_label, Part::header, Part::subheader})
        if (HWND child = part(p)) ::InvalidateRect(child, nullptr, TRUE);
    relaying_out_ = false;
}

void MainWindow::scroll_to(int y) {
    HWND hwnd = hwnd_;
    if (!hwnd || !(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL)) return;
    int before = scroll_y_;
    scroll_y_ = y;
    relayout(); // keeps it within the range
    if (scroll_y_ != before)
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainWindow::scroll_into_view(HWND child) {
    HWND hwnd = hwnd_;
    // Not while the window is still hidden or minimised: its client area is not the one shown.
    if (!hwnd || !child || !::IsChild(hwnd, child) || !::IsWindowVisible(hwnd) || ::IsIconic(hwnd)) return;
    RECT r, client;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&r), 2);
    ::GetClientRect(hwnd, &client);
    int room = scale(8); // a little of what lies around it
    if (r.top < room)
        scroll_to(scroll_y_ + r.top - room);
    else if (r.bottom > client.bottom - room)
        scroll_to(scroll_y_ + std::min(r.bottom - client.bottom + room, r.top - room));
}

void MainWindow::on_vertical_scroll(int request) {
    HWND hwnd = hwnd_;
    RECT client;
    ::GetClientRect(hwnd, &client);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(hwnd, SB_VERT, &info);
    int line = list_item_height(), page = std::max<int>(client.bottom - line, line);
    switch (request) {
    case SB_LINEUP: scroll_to(scroll_y_ - line); break;
    case SB_LINEDOWN: scroll_to(scroll_y_ + line); break;
    case SB_PAGEUP: scroll_to(scroll_y_ - page); break;
    case SB_PAGEDOWN: scroll_to(scroll_y_ + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: scroll_to(info.nTrackPos); break;
    case SB_TOP: scroll_to(0); break;
    case SB_BOTTOM: scroll_to(info.nMax); break;
    default: break;
    }
}

void MainWindow::on_mouse_wheel(int delta) {
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == WHEEL_PAGESCROLL) lines = 3;
    scroll_to(scroll_y_ - ::MulDiv(delta, static_cast<int>(lines) * list_item_height(), WHEEL_DELTA));
}

void MainWindow::on_min_max_info(MINMAXINFO& info) {
    if (min_size_.width <= 0) return;
    // Never more than the work area holds, so that the buttons can always be reached; measured
    // on the frame the window has when restored.
    RECT work = screen_near(moving_to_ ? *moving_to_ : normal_frame()).work;
    auto extra = frame_extra();
    auto client = fit_client({scale(min_size_.width), scale(min_size_.height)}, extra,
                             {work.right - work.left, work.bottom - work.top});
    info.ptMinTrackSize = {client.width + extra.width, client.height + extra.height};
}

void MainWindow::on_dpi_changed(UINT dpi, const RECT& suggested) {
    HWND hwnd = hwnd_;
    dpi_ = dpi;
    create_fonts();
    apply_fonts();
    if (commands_.dpi_changed) guarded(commands_.dpi_changed);
    invalidate_natural_sizes();
    normal_frame_extra_.reset();
    if (layout_) build_layout();
    placed_.fill(std::nullopt);
    // The suggested frame, kept on the work area of the monitor it is on.
    const RECT* r = &suggested;
    RECT work = screen_near(*r).work;
    auto kept = kept_on({work.left, work.top, work.right - work.left, work.bottom - work.top},
                        {r->left, r->top, r->right - r->left, r->bottom - r->top});
    moving_to_ = RECT{kept.x, kept.y, kept.x + kept.width, kept.y + kept.height};
    ::SetWindowPos(hwnd, nullptr, kept.x, kept.y, kept.width, kept.height, SWP_NOZORDER | SWP_NOACTIVATE);
    moving_to_.reset();
    relayout();
}

} // namespace pi::ui::win32
