// The one owner of an operating-system resource. Each kind of resource (a handle, a descriptor,
// a block the system allocated) is one line naming its type, the call that frees it and, where it
// is not null, the value that means "none":
//
//     using Fd = pi::os::Unique<pi::os::Kind<int, ::close, -1>>;
//     using UniqueHandle = pi::os::Unique<pi::os::Kind<HANDLE, ::CloseHandle>>;
//
// The close call is made once for each value that is not "none", and never for "none" itself.
#pragma once

#include <cstdint>
#include <utility>

namespace pi::os {

// A kind whose close call is a function (or a captureless lambda) taking the value.
template <class T, auto Close, auto None = nullptr> struct Kind {
    using type = T;
    static T invalid() noexcept { return T(None); }
    static void close(T value) noexcept { Close(value); }
};

template <class ResourceKind> class Unique {
  public:
    using type = typename ResourceKind::type;

    Unique() noexcept = default;
    explicit Unique(type value) noexcept : value_(value) {}
    Unique(Unique&& o) noexcept : value_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != ResourceKind::invalid(); }
    // Ownership passes to the caller.
    type release() noexcept { return std::exchange(value_, ResourceKind::invalid()); }
    void reset(type value = ResourceKind::invalid()) noexcept {
        type old = std::exchange(value_, value);
        if (old != ResourceKind::invalid()) ResourceKind::close(old);
    }
    // For the out-parameter of a call that makes the resource; what was held is freed first.
    type* put() noexcept {
        reset();
        return &value_;
    }

  private:
    type value_ = ResourceKind::invalid();
};

// An open file or folder as the portable headers hold it: a HANDLE on Windows, where "none" is
// INVALID_HANDLE_VALUE as CreateFileW returns it, and a descriptor on POSIX. Closed without a check.
#ifdef _WIN32
using NativeFile = void*; // HANDLE
#else
using NativeFile = int;
#endif
void close_file(NativeFile file) noexcept;
using FileHandle = Unique<Kind<NativeFile, close_file, std::intptr_t{-1}>>;

} // namespace pi::os
