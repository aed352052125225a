#include <algorithm>
#include <cstring>

#include "archive/central_directory.h"
#include "archive/zip.h"

namespace pi::archive {

GrowingArchive::GrowingArchive(std::uint64_t size, std::vector<unsigned char> tail)
    : size_(size), tail_(std::move(tail)) {}

void GrowingArchive::advance(std::uint64_t copied) {
    {
        std::lock_guard lock(m_);
        copied_ = std::max(copied_, std::min(copied, tail_start()));
    }
    cv_.notify_all();
}

void GrowingArchive::fail(std::exception_ptr why) {
    {
        std::lock_guard lock(m_);
        if (!failure_) failure_ = why;
    }
    cv_.notify_all();
}

std::uint64_t GrowingArchive::wait_for(std::uint64_t end) {
    std::unique_lock lock(m_);
    // `end` is never past the tail's start, which the copy reaches last.
    cv_.wait(lock, [&] { return failure_ || copied_ >= end; });
    if (failure_) std::rethrow_exception(failure_);
    return copied_;
}

void GrowingArchive::read(os::PositionedReader& file, const std::filesystem::path& zip, std::uint64_t offset,
                          unsigned char* dst, std::size_t n) {
    if (offset > size_ || size_ - offset < n) fail_archive(zip, "truncated");
    const std::uint64_t split = tail_start();
    // What comes before the tail is read from the file once the copy has written it.
    std::size_t head =
        offset < split ? static_cast<std::size_t>(std::min<std::uint64_t>(n, split - offset)) : 0;
    wait_for(head > 0 ? offset + head : 0); // at once for the tail alone, but not after a failure
    if (head > 0 && file.read_at(offset, dst, head) != head) fail_archive(zip, "truncated");
    if (head < n) std::memcpy(dst + head, tail_.data() + (offset + head - split), n - head);
}

} // namespace pi::archive
