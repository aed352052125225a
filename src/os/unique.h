// The one owner of an operating-system resource (a handle, a descriptor, a block the system
// allocated). Each kind of resource is a small struct that names its type, the value that means
// "none" and the call that frees it:
//
//     struct FdKind {
//         using type = int;
//         static int invalid() noexcept { return -1; }
//         static void close(int fd) noexcept { ::close(fd); }
//     };
//     using Fd = pi::os::Unique<FdKind>;
//
// close() is called once for each value that is not invalid(), and never for invalid() itself.
#pragma once

#include <utility>

namespace pi::os {

template <class Kind> class Unique {
  public:
    using type = typename Kind::type;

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
    explicit operator bool() const noexcept { return value_ != Kind::invalid(); }
    // Ownership passes to the caller.
    type release() noexcept { return std::exchange(value_, Kind::invalid()); }
    void reset(type value = Kind::invalid()) noexcept {
        type old = std::exchange(value_, value);
        if (old != Kind::invalid()) Kind::close(old);
    }
    // For the out-parameter of a call that makes the resource; what was held is freed first.
    type* put() noexcept {
        reset();
        return &value_;
    }

  private:
    type value_ = Kind::invalid();
};

} // namespace pi::os
