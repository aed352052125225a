// Owners of the GDI objects, icons and COM pointers the window uses.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

namespace pi::ui::win32 {

// A GDI object (font, bitmap, brush), deleted with DeleteObject.
template <class H> class UniqueGdi {
  public:
    UniqueGdi() = default;
    explicit UniqueGdi(H h) : h_(h) {}
    UniqueGdi(UniqueGdi&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueGdi& operator=(UniqueGdi&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    UniqueGdi(const UniqueGdi&) = delete;
    UniqueGdi& operator=(const UniqueGdi&) = delete;
    ~UniqueGdi() { reset(); }
    H get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset(H h = nullptr) {
        if (h_) ::DeleteObject(h_);
        h_ = h;
    }

  private:
    H h_ = nullptr;
};
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;

class UniqueIcon {
  public:
    UniqueIcon() = default;
    explicit UniqueIcon(HICON h) : h_(h) {}
    UniqueIcon(UniqueIcon&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueIcon& operator=(UniqueIcon&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    UniqueIcon(const UniqueIcon&) = delete;
    UniqueIcon& operator=(const UniqueIcon&) = delete;
    ~UniqueIcon() { reset(); }
    HICON get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset(HICON h = nullptr) {
        if (h_) ::DestroyIcon(h_);
        h_ = h;
    }

  private:
    HICON h_ = nullptr;
};

template <class T> class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the out-parameter of a creating call.
    T** put() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

  private:
    T* p_ = nullptr;
};

// Throws std::system_error for a failed HRESULT, naming the call.
void check_hr(HRESULT hr, const char* what);

} // namespace pi::ui::win32
