// The window's controls: fonts, creation, natural sizes, painting and state.
#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "os/win32.h"
#include "ui/win32/image.h"
#include "ui/win32/save_dialog.h"

namespace pi::ui::win32 {

namespace {

using pi::win32::narrow;
using pi::win32::widen;

constexpr UINT_PTR FRAME_SUBCLASS = 2;
constexpr int FIRST_CONTROL_ID = 100;

Part part_of(Control c) {
    switch (c) {
    case Control::name_entry: return Part::name_entry;
    case Control::ip_entry: return Part::ip_entry;
    case Control::queue_entry: return Part::queue_entry;
    case Control::search_entry: return Part::search_entry;
    case Control::model_listbox: return Part::model_listbox;
    case Control::protocol_radio: return Part::protocol_radio;
    case Control::install_button: return Part::install_button;
    case Control::bundle_button: return Part::bundle_button;
    case Control::log_button: return Part::log_button;
    case Control::close_button: return Part::close_button;
    }
    return Part::close_button;
}

UniqueFont make_font(int points, int weight, UINT dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(points, static_cast<int>(dpi), 72);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(lf.lfFaceName, L"Segoe UI");
    return UniqueFont(::CreateFontIndirectW(&lf));
}

} // namespace

std::wstring window_text(HWND h) {
    std::wstring s(static_cast<std::size_t>(::GetWindowTextLengthW(h)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(::GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return s;
}

HWND MainWindow::control(Control c) const { return part(part_of(c)); }

void MainWindow::configure_styles() {
    // The visual styles come with common controls 6 (the manifest); the named styles are fonts.
    create_fonts();
}

void MainWindow::create_fonts() {
    font_metrics_.clear(); // the fonts measured are deleted
    default_font_ = make_font(9, FW_NORMAL, dpi_);
    header_font_ = make_font(16, FW_BOLD, dpi_);
    subheader_font_ = make_font(9, FW_NORMAL, dpi_);
    status_font_ = make_font(9, FW_NORMAL, dpi_);
}

HFONT MainWindow::font_of(Part p) const {
    switch (p) {
    case Part::header: return header_font_.get();
    case Part::subheader: return subheader_font_.get();
    case Part::status_label: return status_font_.get();
    default: return default_font_.get();
    }
}

void MainWindow::apply_fonts() {
    for (std::size_t i = 0; i < PART_COUNT; ++i)
        if (HWND child = parts_[i])
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_of(static_cast<Part>(i))), TRUE);
    if (HWND list = part(Part::model_listbox)) ::SendMessageW(list, LB_SETITEMHEIGHT, 0, list_item_height());
}

HWND MainWindow::create_child(Part p, const wchar_t* cls, const std::wstring& text, DWORD style,
                              DWORD ex_style) {
    auto index = static_cast<std::size_t>(p);
    HWND child = ::CreateWindowExW(
        ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, hwnd_,
        reinterpret_cast<HMENU>(FIRST_CONTROL_ID + index), ::GetModuleHandleW(nullptr), nullptr);
    if (!child) pi::win32::throw_last_error("CreateWindowExW");
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_of(p)), FALSE);
    parts_[index] = child;
    return child;
}

void MainWindow::create_widgets(WindowCommands commands, const std::optional<Image>& logo) {
    commands_ = std::move(commands);
    if (!default_font_) create_fonts();
    logo_ = logo;
    logo_height_ = logo_ ? logo_->height : 0;
    if (logo_) {
        logo_bitmap_ = bitmap_from(*logo_);
        create_child(Part::logo, WC_STATICW, L"", SS_OWNERDRAW);
    }
    // The captions and buttons carry access keys (the underlined letter); each caption comes just
    // before its field, which gives the field its accessible name and its caption's key.
    constexpr DWORD TITLE = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    constexpr DWORD CAPTION = SS_LEFTNOWORDWRAP;
    constexpr DWORD ENTRY = WS_TABSTOP | ES_AUTOHSCROLL;
    create_child(Part::header, WC_STATICW, L"Velmor Printer Installer", TITLE);
    create_child(Part::subheader, WC_STATICW, L"...Cirrel Series Installer...", TITLE);

    create_child(Part::name_caption, WC_STATICW, L"Printer &Name:", CAPTION);
    create_child(Part::name_entry, WC_EDITW, L"", ENTRY, WS_EX_CLIENTEDGE);
    create_child(Part::ip_caption, WC_STATICW, L"Printer IP / &Host:", CAPTION);
    create_child(Part::ip_entry, WC_EDITW, L"", ENTRY, WS_EX_CLIENTEDGE);
    create_child(Part::port_caption, WC_STATICW, L"Port &Type:", CAPTION);
    HWND radio = create_child(Part::protocol_radio, WC_BUTTONW, L"L&PR",
                              WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON | BS_NOTIFY);
    ::SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    create_child(Part::queue_caption, WC_STATICW, L"&Queue Name:", CAPTION);
    create_child(Part::queue_entry, WC_EDITW, L"", ENTRY | WS_GROUP, WS_EX_CLIENTEDGE);
    create_child(Part::search_caption, WC_STATICW, L"&Search Model:", CAPTION);
    create_child(Part::search_entry, WC_EDITW, L"", ENTRY, WS_EX_CLIENTEDGE); // EN_CHANGE filters

    // Owner-drawn so that the item with the keyboard focus gets no marking.
    create_child(Part::model_listbox, WC_LISTBOXW, L"",
                 WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                     LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_DISABLENOSCROLL);

    create_child(Part::progress, PROGRESS_CLASSW, L"", 0); // marquee only while it runs
    // Drawn by the window (draw_status), which shortens a path too long for a line; the text is
    // the whole one, and its context menu copies it.
    create_child(Part::status_label, WC_STATICW, L"", SS_OWNERDRAW | SS_NOTIFY);
    // BS_NOTIFY: a focused button takes the default look from "Install Printer" (focus.cpp).
    create_child(Part::install_button, WC_BUTTONW, L"&Install Printer",
                 WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY);
    create_child(Part::bundle_button, WC_BUTTONW, L"&Export Support File",
                 WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY);
    create_child(Part::log_button, WC_BUTTONW, L"Open &Log Folder", WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY);
    create_child(Part::close_button, WC_BUTTONW, L"&Close", WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY);

    // The frames go beneath their contents, which clip them. So "Driver Models" is no caption
    // before the list: the list is given its name (set_accessibility) and the frame's access key
    // leads to it (focus.cpp).
    for (auto [p, caption] :
         {std::pair{Part::card, L"P&rinter Details"}, std::pair{Part::list_card, L"&Driver Models"}}) {
        HWND frame = create_child(p, WC_BUTTONW, caption, BS_GROUPBOX);
        ::SetWindowSubclass(frame, &MainWindow::subclass_proc, FRAME_SUBCLASS,
                            reinterpret_cast<DWORD_PTR>(this));
        ::SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    set_accessibility();
    build_layout();
    relayout();
}

LRESULT CALLBACK MainWindow::subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                           DWORD_PTR) {
    if (msg == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, &MainWindow::subclass_proc, id);
    } else if (id == FRAME_SUBCLASS && msg == WM_ERASEBKGND) {
        // A group box paints only its border and caption; the parent clips its children.
        RECT r;
        ::GetClientRect(hwnd, &r);
        ::FillRect(reinterpret_cast<HDC>(wp), &r, ::GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

void MainWindow::draw_list_item(const DRAWITEMSTRUCT& d) const {
    // As the system's own lists: the selection in the highlight colours, or in the disabled ones
    // while the list is disabled, and the focus rectangle on the item with the keyboard focus
    // (on the empty list's first line where it has none) unless the keyboard cues are hidden.
    bool focus_cue = (d.itemState & ODS_FOCUS) && !(d.itemState & ODS_NOFOCUSRECT);
    if (d.itemID == static_cast<UINT>(-1)) {
        if (focus_cue) ::DrawFocusRect(d.hDC, &d.rcItem);
        return;
    }
    bool selected = d.itemState & ODS_SELECTED;
    bool enabled = ::IsWindowEnabled(d.hwndItem);
    int back = !selected ? COLOR_WINDOW : enabled ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
    int fore = !enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
    ::FillRect(d.hDC, &d.rcItem, ::GetSysColorBrush(back));
    auto length = ::SendMessageW(d.hwndItem, LB_GETTEXTLEN, d.itemID, 0);
    if (length > 0) {
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::SendMessageW(d.hwndItem, LB_GETTEXT, d.itemID, reinterpret_cast<LPARAM>(text.data()))));
        Selection font(d.hDC, default_font_.get());
        ::SetBkMode(d.hDC, TRANSPARENT);
        ::SetTextColor(d.hDC, ::GetSysColor(fore));
        RECT r = d.rcItem;
        r.left += scale(3);
        ::DrawTextW(d.hDC, text.c_str(), static_cast<int>(text.size()), &r,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (focus_cue) {
        // Drawn in the colours of the item beneath, as DrawFocusRect inverts.
        ::SetTextColor(d.hDC, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(d.hDC, ::GetSysColor(COLOR_WINDOW));
        ::DrawFocusRect(d.hDC, &d.rcItem);
    }
}

void MainWindow::draw_status(const DRAWITEMSTRUCT& d) const {
    ::FillRect(d.hDC, &d.rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
    HFONT font = font_of(Part::status_label);
    Selection selected(d.hDC, font);
    ::SetBkMode(d.hDC, TRANSPARENT);
    ::SetTextColor(d.hDC, ::GetSysColor(COLOR_BTNTEXT));
    // Line by line as measured: DrawText's own breaking differs between systems (some break
    // before a backslash).
    const int height = font_height(font);
    RECT r = d.rcItem;
    for (const auto& line : shown_status()) {
        r.bottom = r.top + height;
        ::DrawTextW(d.hDC, line.c_str(), static_cast<int>(line.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
        r.top += height;
    }
}

bool MainWindow::on_context_menu(HWND target, LPARAM at) {
    HWND status = part(Part::status_label);
    if (!status || target != status) return false;
    POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (at == -1) { // from the keyboard: at the status line
        RECT r;
        ::GetWindowRect(status, &r);
        where = {r.left, r.bottom};
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return true;
    constexpr UINT COPY = 1;
    ::AppendMenuW(menu, MF_STRING, COPY, L"&Copy");
    UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x, where.y, 0, hwnd_, nullptr));
    ::DestroyMenu(menu);
    if (chosen == COPY) copy_status();
    return true;
}

void MainWindow::copy_status() const {
    // The whole text, the part the line shortened too.
    HWND status = part(Part::status_label);
    if (!status || !::OpenClipboard(hwnd_)) return;
    std::wstring text = window_text(status);
    ::EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    pi::win32::UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (memory) {
        if (void* p = ::GlobalLock(memory.get())) {
            std::memcpy(p, text.c_str(), bytes);
            ::GlobalUnlock(memory.get());
            if (::SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
        }
    }
    ::CloseClipboard();
}

void MainWindow::draw_logo(const DRAWITEMSTRUCT& d) const {
    if (!logo_bitmap_) return;
    UniqueMemoryDc memory(::CreateCompatibleDC(d.hDC));
    Selection bitmap(memory.get(), logo_bitmap_.get());
    int width = d.rcItem.right - d.rcItem.left, height = d.rcItem.bottom - d.rcItem.top;
    if (width == logo_->width && height == logo_->height) {
        ::BitBlt(d.hDC, d.rcItem.left, d.rcItem.top, width, height, memory.get(), 0, 0, SRCCOPY);
        return;
    }
    // Smaller on a screen too low for all of the window (fit_layout).
    ::SetStretchBltMode(d.hDC, HALFTONE);
    ::SetBrushOrgEx(d.hDC, 0, 0, nullptr);
    ::StretchBlt(d.hDC, d.rcItem.left, d.rcItem.top, width, height, memory.get(), 0, 0, logo_->width,
                 logo_->height, SRCCOPY);
}

Image MainWindow::decode_image(const std::filesystem::path& file) const { return decode_with_wic(file); }

std::string MainWindow::text(Control entry) const {
    HWND h = control(entry);
    return h ? narrow(window_text(h)) : std::string();
}

void MainWindow::set_text(Control entry, const std::string& text) {
    if (HWND h = control(entry)) ::SetWindowTextW(h, widen(text).c_str());
}

bool MainWindow::is_enabled(Control c) const {
    HWND h = control(c);
    return h && ::IsWindowEnabled(h);
}

void MainWindow::set_enabled(Control c, bool enabled) {
    HWND h = control(c);
    if (!h) return;
    bool had_focus = ::GetFocus() == h;
    ::EnableWindow(h, enabled);
    if (c == Control::model_listbox) ::InvalidateRect(h, nullptr, TRUE); // the selection's colours
    // A disabled control loses the focus; the window keeps one all the same (while busy too).
    if (!enabled && had_focus)
        if (HWND fallback = focus_fallback()) place_focus(fallback, false, true);
}

void MainWindow::set_items(const std::vector<std::string>& items) {
    HWND list = part(Part::model_listbox);
    if (!list) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const auto& item : items)
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

std::vector<std::string> MainWindow::items() const {
    std::vector<std::string> out;
    HWND list = part(Part::model_listbox);
    if (!list) return out;
    auto count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        auto got =
            ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
        out.push_back(narrow(text));
    }
    return out;
}

std::optional<std::size_t> MainWindow::selection() const {
    HWND list = part(Part::model_listbox);
    if (!list) return std::nullopt;
    auto index = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return std::nullopt;
    return static_cast<std::size_t>(index);
}

void MainWindow::clear_selection() {
    if (HWND list = part(Part::model_listbox)) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void MainWindow::set_status_text(const std::string& text) {
    HWND status = part(Part::status_label);
    if (!status) return;
    ::SetWindowTextW(status, widen(text).c_str());
    announce_status();
    // The wrapped text may need another line, or one fewer.
    forget_size(Part::status_label);
    relayout();
}

void MainWindow::start_progress(int step_ms) {
    if (HWND bar = part(Part::progress)) {
        ::SetWindowLongPtrW(bar, GWL_STYLE, ::GetWindowLongPtrW(bar, GWL_STYLE) | PBS_MARQUEE);
        ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, step_ms);
    }
    progress_running_ = true;
}

void MainWindow::stop_progress() {
    // A stopped marquee keeps its block where it stood: without the style the bar shows empty.
    if (HWND bar = part(Part::progress)) {
        ::SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
        ::SetWindowLongPtrW(bar, GWL_STYLE,
                            ::GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(PBS_MARQUEE));
        ::SendMessageW(bar, PBM_SETPOS, 0, 0);
        ::InvalidateRect(bar, nullptr, TRUE);
    }
    progress_running_ = false;
}

void MainWindow::set_logo(const Image& logo) {
    if (!part(Part::logo)) return;
    auto bitmap = bitmap_from(logo);
    logo_ = logo;
    logo_height_ = logo.height;
    logo_bitmap_ = std::move(bitmap);
    forget_size(Part::logo);
    relayout();
    ::InvalidateRect(part(Part::logo), nullptr, TRUE);
}

std::optional<std::filesystem::path> MainWindow::save_file_dialog(const SaveFileRequest& request) {
    return show_save_dialog(hwnd_, request);
}

} // namespace pi::ui::win32
