// Measuring and placing: natural sizes, the layout on the client area, the frame on the work
// area, the minimum track size and a change of scale.
#include "ui/win32/main_window.h"

#include <algorithm>

namespace pi::ui::win32 {

namespace {

constexpr int ENTRY_WIDTH_CHARS = 35;
constexpr int LIST_WIDTH_CHARS = 20;
constexpr int LIST_LINES = 12;
constexpr int FEW_LIST_LINES = 3; // what the list keeps on a screen too low for the whole window

} // namespace

LayoutMetrics MainWindow::layout_metrics(bool with_logo) {
    // A labelled frame's caption sits on its top border; its other borders are thin lines.
    int border = scale(2);
    layout::Margin frame{border, font_height(default_font_.get()), border, border};
    return {[this](Part p) { return natural(p); }, [this](int px) { return scale(px); }, frame, with_logo};
}

void MainWindow::build_layout() {
    layout_logo_ = logo_.has_value();
    layout_ = std::make_unique<MainLayout>(layout_metrics(layout_logo_));
}

void MainWindow::fit_header(int client_height) {
    // Where the list would have to give up more than all but a few of its lines, the logo gives
    // way: smaller, its shape kept, and where it would be lower than the two title lines beside
    // it, not at all.
    if (!logo_ || !part(Part::logo)) return;
    auto& logo_natural = natural_cache_[static_cast<std::size_t>(Part::logo)];
    logo_height_ = logo_->height;
    logo_natural.reset();
    int lines_given_up = (LIST_LINES - FEW_LIST_LINES) * list_item_height();
    int shortfall = MainLayout(layout_metrics(true)).natural().height - lines_given_up - client_height;
    int titles = natural(Part::header).height + natural(Part::subheader).height;
    int height = logo_->height - std::max(shortfall, 0);
    bool with_logo = height >= titles;
    logo_height_ = with_logo ? height : 0;
    logo_natural.reset();
    if (with_logo != layout_logo_) {
        layout_logo_ = with_logo;
        layout_ = std::make_unique<MainLayout>(layout_metrics(with_logo));
    }
    if (bool(::IsWindowVisible(part(Part::logo))) != with_logo)
        ::ShowWindow(part(Part::logo), with_logo ? SW_SHOWNA : SW_HIDE);
    ::InvalidateRect(part(Part::logo), nullptr, FALSE);
}

int MainWindow::font_height(HFONT font) const {
    WindowDc dc(hwnd_);
    Selection selected(dc.get(), font);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc.get(), &tm);
    return tm.tmHeight;
}

int MainWindow::average_char_width(HFONT font) const { return text_extent(font, L"0").width; }

int MainWindow::list_item_height() const { return font_height(default_font_.get()) + scale(2); }

layout::Size MainWindow::text_extent(HFONT font, const std::wstring& text, int wrap_width,
                                     bool prefix) const {
    WindowDc dc(hwnd_);
    Selection selected(dc.get(), font);
    RECT r{0, 0, wrap_width, 0};
    // DT_EDITCONTROL also breaks a word wider than the line, such as a long path, as the
    // status line (SS_EDITCONTROL) draws it.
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
        auto t = text_extent(font, window_text(h), scale(STATUS_WRAP_LENGTH));
        // The static control lays its text out a little wider than DrawText measures it; without
        // the slack the last characters of a long path wrap onto a line that is not shown.
        return {std::min(t.width + average_char_width(font), scale(STATUS_WRAP_LENGTH)),
                std::max(t.height, font_height(font))};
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

layout::Size MainWindow::frame_extra() const {
    // What the frame has now: a minimised one has no client area to measure by.
    RECT frame, client;
    HWND hwnd = hwnd_;
    if (hwnd && !::IsIconic(hwnd) && ::GetWindowRect(hwnd, &frame) && ::GetClientRect(hwnd, &client))
        return {(frame.right - frame.left) - client.right, (frame.bottom - frame.top) - client.bottom};
    RECT r{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&r, STYLE, FALSE, EX_STYLE, dpi_);
    return {r.right - r.left, r.bottom - r.top};
}

RECT MainWindow::system_work_area_near(const RECT& frame) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(::MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

void MainWindow::center(int width, int height) {
    RECT frame;
    ::GetWindowRect(hwnd_, &frame);
    RECT r = work_area_near(frame);
    layout::Rect work{r.left, r.top, r.right - r.left, r.bottom - r.top};
    auto extra = frame_extra();
    auto client = fit_client({scale(width), scale(height)}, extra, {work.width, work.height});
    layout::Size outer{client.width + extra.width, client.height + extra.height};
    auto origin = fitted_origin(work, client, outer);
    ::SetWindowPos(hwnd_, nullptr, origin.x, origin.y, outer.width, outer.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::invalidate_natural_sizes() {
    for (auto& n : natural_cache_)
        n.reset();
}

layout::Size MainWindow::natural(Part p) {
    auto& cached = natural_cache_[static_cast<std::size_t>(p)];
    if (!cached) cached = measure(p);
    return *cached;
}

void MainWindow::relayout() {
    HWND hwnd = hwnd_;
    if (!layout_ || !hwnd) return;
    RECT client;
    ::GetClientRect(hwnd, &client);
    fit_header(client.bottom);
    layout_->place({client.right, client.bottom});
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(PART_COUNT));
    for (std::size_t i = 0; i < PART_COUNT; ++i) {
        HWND child = parts_[i];
        if (!child) continue;
        auto r = layout_->rect(static_cast<Part>(i));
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
}

void MainWindow::on_min_max_info(MINMAXINFO& info) {
    if (min_size_.width <= 0) return;
    // Never more than the work area holds, so that the buttons can always be reached.
    HWND hwnd = hwnd_;
    RECT frame;
    ::GetWindowRect(hwnd, &frame);
    RECT work = work_area_near(moving_to_ ? *moving_to_ : frame);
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
    if (layout_) build_layout();
    // The suggested frame, kept on the work area of the monitor it is on.
    const RECT* r = &suggested;
    RECT work = work_area_near(*r);
    auto kept = kept_on({work.left, work.top, work.right - work.left, work.bottom - work.top},
                        {r->left, r->top, r->right - r->left, r->bottom - r->top});
    moving_to_ = RECT{kept.x, kept.y, kept.x + kept.width, kept.y + kept.height};
    ::SetWindowPos(hwnd, nullptr, kept.x, kept.y, kept.width, kept.height, SWP_NOZORDER | SWP_NOACTIVATE);
    moving_to_.reset();
    relayout();
}

} // namespace pi::ui::win32
