// The keyboard as in a dialog: where the focus is, goes back to and falls to, the default
// button that follows it, Enter, and the access keys of labels and frames.
#include "ui/win32/main_window.h"

namespace pi::ui::win32 {

namespace {

constexpr Part BUTTONS[] = {Part::install_button, Part::bundle_button, Part::log_button, Part::close_button};

bool is_entry(HWND h) { return ::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL; }

} // namespace

void MainWindow::on_focus_gained(HWND child) {
    if (!placing_fallback_) saved_focus_ = child;
    update_default_button();
    // Into view as Tab moves on a window too low for all of it; not for the window's own choice
    // while the user's control is disabled, which would leave the window scrolled away.
    if (!placing_fallback_) scroll_into_view(child);
}

void MainWindow::update_default_button() {
    HWND hwnd = hwnd_;
    HWND focused = ::GetFocus();
    if (!hwnd || !focused || !::IsChild(hwnd, focused)) return; // a box of ours has it: nothing changes
    // The focused push button is the default one while it has the focus; otherwise "Install Printer".
    HWND chosen = part(Part::install_button);
    for (Part p : BUTTONS)
        if (part(p) == focused) chosen = focused;
    for (Part p : BUTTONS) {
        HWND button = part(p);
        if (!button) continue;
        LONG_PTR want = button == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((::GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) != want)
            ::SendMessageW(button, BM_SETSTYLE, static_cast<WPARAM>(want | BS_NOTIFY), TRUE);
    }
}

HWND MainWindow::focus_fallback() const {
    // "Open Log Folder" works in every state; a control the user can reach with Tab otherwise.
    HWND log_button = part(Part::log_button);
    if (log_button && ::IsWindowEnabled(log_button)) return log_button;
    return hwnd_ ? ::GetNextDlgTabItem(hwnd_, nullptr, FALSE) : nullptr;
}

void MainWindow::place_focus(HWND child, bool select_text, bool fallback) {
    placing_fallback_ = fallback;
    ::SetFocus(child);
    placing_fallback_ = false;
    if (select_text && is_entry(child)) ::SendMessageW(child, EM_SETSEL, 0, -1);
}

bool MainWindow::restore_focus() {
    HWND hwnd = hwnd_;
    HWND saved = saved_focus_;
    bool usable = saved && ::IsChild(hwnd, saved) && ::IsWindowEnabled(saved);
    HWND target = usable ? saved : focus_fallback();
    if (!target) return false;
    place_focus(target, false, !usable); // back with its caret and selection as they were
    return true;
}

void MainWindow::focus(Control c) {
    HWND h = control(c);
    if (!h) return;
    saved_focus_ = h;
    if (::IsWindowEnabled(h)) place_focus(h, true);
}

void MainWindow::next_dialog_control(WPARAM wp, LPARAM lp) {
    // The dialog manager sends this to a window that is not a dialog too: for an access key of a
    // label or a frame it focuses the label, then asks for the control after it.
    HWND hwnd = hwnd_;
    HWND target = nullptr;
    if (LOWORD(lp)) {
        target = reinterpret_cast<HWND>(wp);
    } else {
        HWND from = ::GetFocus();
        // The frames lie beneath everything else in the z-order: the control after "Driver
        // Models" is the model list within it.
        if (from && from == part(Part::list_card) && !wp) {
            HWND list = part(Part::model_listbox);
            target = list && ::IsWindowEnabled(list) ? list : nullptr;
        } else {
            target = ::GetNextDlgTabItem(hwnd, from && ::IsChild(hwnd, from) ? from : nullptr, wp != 0);
        }
    }
    if (target) place_focus(target, true);
}

bool MainWindow::press_default_button(const MSG& msg) {
    HWND hwnd = hwnd_;
    if (!hwnd || msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
    HWND focused = ::GetFocus();
    if (!focused || (focused != hwnd && !::IsChild(hwnd, focused))) return false;
    HWND button = part(Part::install_button);
    for (Part p : BUTTONS)
        if (focused == part(p)) button = focused;
    if (button && ::IsWindowEnabled(button))
        ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
    return true; // taken, so that no entry beeps at it
}

} // namespace pi::ui::win32
