// Holds a worker (driver preparation, say) until the test opens it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace pi::test {

class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

} // namespace pi::test
