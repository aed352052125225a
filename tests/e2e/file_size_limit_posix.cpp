#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

#include "e2e/file_size_limit.h"

namespace pi::test {

bool FileSizeLimit::supported() { return true; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // Ignored, not caught: the disposition carries over to the tools the program starts.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("getrlimit failed");
    old_limit_ = r.rlim_cur;
    r.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = old_limit_;
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::signal(SIGXFSZ, SIG_DFL);
}

} // namespace pi::test
