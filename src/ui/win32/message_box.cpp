// The message box: a dialog built in memory, laid out in WM_INITDIALOG for the monitor it opens on.
#include "ui/win32/message_box.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/win32.h"
#include "ui/win32/handles.h"

namespace pi::ui::win32 {

namespace {

constexpr DWORD BOX_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD BOX_EX_STYLE = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr UINT_PTR COPY_SUBCLASS = 1;
constexpr int ICON_ID = 20;

struct Box {
    BoxKind kind;
    std::wstring title;
    std::wstring text; // CR LF line ends, as the edit control shows them
    UniqueFont font;
    int footer_top = 0;
};

std::wstring with_crlf(const std::wstring& s) {
    std::wstring out;
    out.reserve(s.size() + s.size() / 16);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n') continue; // the LF adds the pair
        if (s[i] == L'\n' || s[i] == L'\r')
            out += L"\r\n";
        else
            out += s[i];
    }
    return out;
}

void copy_to_clipboard(HWND owner, const std::wstring& s) {
    // Another program (a clipboard manager syncing what it just saw) may hold the clipboard for
    // a moment.
    bool open = false;
    for (int attempt = 0; attempt < 50 && !(open = ::OpenClipboard(owner)); ++attempt)
        ::Sleep(10);
    if (!open) return;
    ::EmptyClipboard();
    const std::size_t bytes = (s.size() + 1) * sizeof(wchar_t);
    if (pi::win32::UniqueGlobal memory(::GlobalAlloc(GMEM_MOVEABLE, bytes)); memory) {
        if (void* p = ::GlobalLock(memory.get())) {
            std::memcpy(p, s.c_str(), bytes);
            ::GlobalUnlock(memory.get());
        }
        // The clipboard owns the memory only when it takes it.
        if (::SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
    }
    ::CloseClipboard();
}

bool control_down() { return (::GetKeyState(VK_CONTROL) & 0x8000) && !(::GetKeyState(VK_MENU) & 0x8000); }

// Ctrl+C copies the whole box, except where the user has selected part of the text.
LRESULT CALLBACK copy_subclass(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
    const auto* box = reinterpret_cast<const Box*>(data);
    const bool is_text = ::GetDlgCtrlID(h) == MESSAGE_TEXT_ID;
    switch (msg) {
    case WM_NCDESTROY: ::RemoveWindowSubclass(h, &copy_subclass, id); break;
    case WM_GETDLGCODE:
        // Enter and Escape belong to the box even while the text has the focus.
        if (is_text) return ::DefSubclassProc(h, msg, wp, lp) & ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
        break;
    case WM_KEYDOWN:
        if (!is_text && wp == 'C' && control_down()) {
            copy_to_clipboard(::GetParent(h), clipboard_text(box->title, box->text));
            return 0;
        }
        break;
    case WM_CHAR:
        if (is_text && wp == 3) { // Ctrl+C as the edit control reads it
            DWORD start = 0, end = 0;
            ::SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            if (start == end) {
                copy_to_clipboard(::GetParent(h), clipboard_text(box->title, box->text));
                return 0;
            }
        }
        break;
    default: break;
    }
    return ::DefSubclassProc(h, msg, wp, lp);
}

HWND create_control(HWND dlg, const wchar_t* cls, const std::wstring& text, DWORD style, int id, HFONT font) {
    HWND h = ::CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dlg,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                               nullptr);
    if (h) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
}

HWND create_text(HWND dlg, Box& box, HFONT font, bool scrolls) {
    HWND edit =
        create_control(dlg, WC_EDITW, box.text, ES_MULTILINE | ES_READONLY | (scrolls ? WS_VSCROLL : 0),
                       MESSAGE_TEXT_ID, font);
    if (!edit) return nullptr;
    ::SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    ::SetWindowSubclass(edit, &copy_subclass, COPY_SUBCLASS, reinterpret_cast<DWORD_PTR>(&box));
    return edit;
}

// What a box of each kind shows and sounds like, as the system's message box does.
struct Look {
    BoxKind kind;
    PCWSTR icon;
    UINT style; // the sound of MessageBeep and the icon of MessageBoxW
};
const Look LOOKS[] = {
    {BoxKind::info, IDI_INFORMATION, MB_ICONINFORMATION},
    {BoxKind::warning, IDI_WARNING, MB_ICONWARNING},
    {BoxKind::error, IDI_ERROR, MB_ICONERROR},
};
const Look& look_of(BoxKind kind) {
    for (const Look& l : LOOKS)
        if (l.kind == kind) return l;
    return LOOKS[0];
}

struct TextMeasure {
    TEXTMETRICW font{};
    RECT natural{0, 0, 0, 0}; // the text unwrapped
    SIZE ok{};                // the button's caption
};

TextMeasure measure_text(HWND dlg, HFONT font, const std::wstring& text) {
    TextMeasure m;
    WindowDc dc(dlg);
    Selection selected(dc.get(), font);
    ::GetTextMetricsW(dc.get(), &m.font);
    ::DrawTextW(dc.get(), text.empty() ? L" " : text.c_str(), -1, &m.natural,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    ::GetTextExtentPoint32W(dc.get(), L"OK", 2, &m.ok);
    return m;
}

// Centred over the owner when it is shown, inside the work area.
void centre(HWND dlg, HWND owner, const RECT& work, int w, int h) {
    RECT over = work;
    if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &over);
    int x = over.left + ((over.right - over.left) - w) / 2;
    int y = over.top + ((over.bottom - over.top) - h) / 2;
    x = std::clamp(x, static_cast<int>(work.left),
                   std::max(static_cast<int>(work.left), static_cast<int>(work.right) - w));
    y = std::clamp(y, static_cast<int>(work.top),
                   std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - h));
    ::SetWindowPos(dlg, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the controls and sizes them and the box. Sizes follow the system's message box: icon and
// text on the window colour, the button in a footer of the dialog colour. Widths and heights are
// capped by the monitor's work area. False when the text cannot be made.
bool lay_out(HWND dlg, Box& box) {
    UINT dpi = ::GetDpiForWindow(dlg);
    if (dpi == 0) dpi = 96;
    auto s = [dpi](int px) { return ::MulDiv(px, static_cast<int>(dpi), 96); };

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        box.font = UniqueFont(::CreateFontIndirectW(&metrics.lfMessageFont));
    HFONT font = box.font ? box.font.get() : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));

    const int icon_size = ::GetSystemMetricsForDpi(SM_CXICON, dpi);
    // The system's own picture at this size; shared, so never destroyed.
    auto icon = static_cast<HICON>(
        ::LoadImageW(nullptr, look_of(box.kind).icon, IMAGE_ICON, icon_size, icon_size, LR_SHARED));
    HWND icon_control = create_control(dlg, WC_STATICW, L"", SS_ICON | SS_REALSIZECONTROL, ICON_ID, font);
    if (icon_control && icon) ::SendMessageW(icon_control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

    HWND ok = create_control(dlg, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, font);
    if (ok) ::SetWindowSubclass(ok, &copy_subclass, COPY_SUBCLASS, reinterpret_cast<DWORD_PTR>(&box));

    const TextMeasure measured = measure_text(dlg, font, box.text);
    const TEXTMETRICW& tm = measured.font;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HWND owner = ::GetWindow(dlg, GW_OWNER);
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : dlg, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    const int work_w = work.right - work.left, work_h = work.bottom - work.top;
    RECT outer, inner;
    ::GetWindowRect(dlg, &outer);
    ::GetClientRect(dlg, &inner);
    const int frame_w = (outer.right - outer.left) - inner.right;
    const int frame_h = (outer.bottom - outer.top) - inner.bottom;

    const int pad = s(20), gap = s(12), button_h = s(26);
    const int button_w = std::max(s(88), static_cast<int>(measured.ok.cx) + s(24));
    const int footer_h = button_h + 2 * s(11);
    const int line_h = std::max(static_cast<int>(tm.tmHeight), 1);
    const int max_text_w = std::max(work_w * 2 / 3 - frame_w - 2 * pad - icon_size - gap, s(100));
    const int max_text_h = std::max(work_h - frame_h - footer_h - 2 * pad, line_h);
    // The edit control wraps a little earlier than DrawText measures; one character of slack.
    int text_w = std::min(static_cast<int>(measured.natural.right + tm.tmAveCharWidth), max_text_w);

    HWND text = create_text(dlg, box, font, false);
    if (!text) return false;
    ::SetWindowPos(text, nullptr, 0, 0, text_w, max_text_h, SWP_NOZORDER | SWP_NOACTIVATE);
    int text_h = static_cast<int>(::SendMessageW(text, EM_GETLINECOUNT, 0, 0)) * line_h;
    if (text_h > max_text_h) {
        ::DestroyWindow(text);
        text = create_text(dlg, box, font, true);
        if (!text) return false;
        // Room for the scroll bar beside the lines, so that they wrap where they would have.
        text_w = std::min(text_w + ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi), max_text_w);
        text_h = max_text_h / line_h * line_h;
    }

    const int content_h = std::max(icon_size, text_h);
    const int client_w = std::max(pad + icon_size + gap + text_w + pad, button_w + 2 * pad);
    const int client_h = pad + content_h + pad + footer_h;
    box.footer_top = client_h - footer_h;
    const UINT place = SWP_NOZORDER | SWP_NOACTIVATE;
    if (icon_control) ::SetWindowPos(icon_control, nullptr, pad, pad, icon_size, icon_size, place);
    ::SetWindowPos(text, nullptr, pad + icon_size + gap, pad + (content_h - text_h) / 2, text_w, text_h,
                   place);
    if (ok)
        ::SetWindowPos(ok, nullptr, client_w - pad - button_w, box.footer_top + s(11), button_w, button_h,
                       place);
    centre(dlg, owner, work, client_w + frame_w, client_h + frame_h);
    return true;
}

// The box laid out is named, sounds its kind and gives the button the focus.
void show(HWND dlg, const Box& box) {
    ::SetWindowTextW(dlg, box.title.c_str());
    ::MessageBeep(look_of(box.kind).style);
    if (HWND ok = ::GetDlgItem(dlg, IDOK)) ::SetFocus(ok);
}

INT_PTR CALLBACK box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* box = reinterpret_cast<Box*>(::GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(dlg, DWLP_USER, lp);
        if (lay_out(dlg, *reinterpret_cast<Box*>(lp))) show(dlg, *reinterpret_cast<Box*>(lp));
        return FALSE; // the focus is set
    case WM_PAINT: {
        if (!box) break;
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(dlg, &ps);
        RECT client;
        ::GetClientRect(dlg, &client);
        client.bottom = box->footer_top;
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
        ::EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: { // the read-only text and the icon sit on the window colour
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            ::EndDialog(dlg, IDOK);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

} // namespace

std::wstring clipboard_text(const std::wstring& title, const std::wstring& text) {
    const std::wstring rule = L"---------------------------\r\n";
    return rule + title + L"\r\n" + rule + with_crlf(text) + L"\r\n" + rule + L"OK\r\n" + rule;
}

void show_message_box(HWND owner, BoxKind kind, const std::string& title, const std::string& text) {
    Box box{kind, pi::win32::widen(title), with_crlf(pi::win32::widen(text)), {}, 0};
    // A dialog template with no controls: they are made and placed in WM_INITDIALOG.
    std::vector<WORD> tmpl((sizeof(DLGTEMPLATE) + 1) / sizeof(WORD) + 3, 0);
    DLGTEMPLATE head{};
    head.style = BOX_STYLE;
    head.dwExtendedStyle = BOX_EX_STYLE;
    std::memcpy(tmpl.data(), &head, sizeof head); // then no menu, the standard class, no title
    INT_PTR r = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                          reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()), owner, &box_proc,
                                          reinterpret_cast<LPARAM>(&box));
    // No dialog: the system's own box still tells the user.
    if (r == -1) ::MessageBoxW(owner, box.text.c_str(), box.title.c_str(), MB_OK | look_of(kind).style);
}

} // namespace pi::ui::win32
