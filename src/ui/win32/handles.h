// Owners of the GDI objects, icons, device contexts and COM pointers the window uses.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

#include "os/unique.h"
#include "os/win32.h"

namespace pi::ui::win32 {

// A GDI object (font, bitmap, brush), deleted with DeleteObject.
template <class H> using UniqueGdi = os::Unique<os::Kind<H, ::DeleteObject>>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueIcon = os::Unique<os::Kind<HICON, ::DestroyIcon>>;
// A memory device context from CreateCompatibleDC.
using UniqueMemoryDc = os::Unique<os::Kind<HDC, ::DeleteDC>>;

template <class T> void com_release(T* p) noexcept { p->Release(); }
template <class T> class ComPtr : public os::Unique<os::Kind<T*, com_release<T>>> {
  public:
    T* operator->() const noexcept { return this->get(); }
};

// A window's device context for the length of a scope.
class WindowDc {
  public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ::ReleaseDC(hwnd_, dc_);
    }
    HDC get() const { return dc_; }

  private:
    HWND hwnd_;
    HDC dc_;
};

// An object selected into a device context for the length of a scope; what it replaced is
// selected again at the end.
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() {
        if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

using pi::win32::check_hr;

} // namespace pi::ui::win32
