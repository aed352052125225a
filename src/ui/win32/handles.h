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
template <class H> struct GdiKind {
    using type = H;
    static H invalid() noexcept { return nullptr; }
    static void close(H h) noexcept { ::DeleteObject(h); }
};
template <class H> using UniqueGdi = os::Unique<GdiKind<H>>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;

struct IconKind {
    using type = HICON;
    static HICON invalid() noexcept { return nullptr; }
    static void close(HICON h) noexcept { ::DestroyIcon(h); }
};
using UniqueIcon = os::Unique<IconKind>;

// A memory device context from CreateCompatibleDC.
struct MemoryDcKind {
    using type = HDC;
    static HDC invalid() noexcept { return nullptr; }
    static void close(HDC dc) noexcept { ::DeleteDC(dc); }
};
using UniqueMemoryDc = os::Unique<MemoryDcKind>;

template <class T> struct ComKind {
    using type = T*;
    static T* invalid() noexcept { return nullptr; }
    static void close(T* p) noexcept { p->Release(); }
};
template <class T> class ComPtr : public os::Unique<ComKind<T>> {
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
