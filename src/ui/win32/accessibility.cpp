// What screen readers learn beyond the controls' own texts: the model list's name and the
// status line as a live region whose every change is announced.
#include <initguid.h>

#include <oleacc.h>

#include "ui/win32/main_window.h"

namespace pi::ui::win32 {

namespace {

// UI Automation's LiveSetting property and its value Polite, from the Windows SDK's
// UIAutomationClient.h (MinGW-w64's headers lack them).
constexpr GUID LIVE_SETTING_PROPERTY = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr long POLITE = 1;

} // namespace

void MainWindow::set_accessibility() {
    // Through COM, as the rule for DLLs beyond the known ones asks; without it (Wine answers
    // little here) the window works as before, only less well described.
    if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                  reinterpret_cast<void**>(accessibility_.put()))))
        return;
    if (HWND list = part(Part::model_listbox))
        accessibility_->SetHwndPropStr(list, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                       const_cast<wchar_t*>(L"Driver Models"));
    if (HWND status = part(Part::status_label)) {
        VARIANT polite{};
        polite.vt = VT_I4;
        polite.lVal = POLITE;
        accessibility_->SetHwndProp(status, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                    LIVE_SETTING_PROPERTY, polite);
    }
}

void MainWindow::clear_accessibility() {
    // Before the controls go, as the annotations' owner must.
    if (!accessibility_) return;
    MSAAPROPID name = PROPID_ACC_NAME, live = LIVE_SETTING_PROPERTY;
    if (HWND list = part(Part::model_listbox))
        accessibility_->ClearHwndProps(list, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
    if (HWND status = part(Part::status_label))
        accessibility_->ClearHwndProps(status, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &live, 1);
    accessibility_.reset();
}

void MainWindow::announce_status() {
    if (HWND status = part(Part::status_label))
        ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, status, OBJID_CLIENT, CHILDID_SELF);
}

} // namespace pi::ui::win32
