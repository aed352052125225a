// An open file or folder as the portable headers hold it: a file descriptor on POSIX, a HANDLE
// on Windows. Both systems' "no file" is -1 (INVALID_HANDLE_VALUE).
#pragma once

#include <cstdint>

#include "os/unique.h"

namespace pi::os {

struct FileHandleKind {
    using type = std::intptr_t;
    static type invalid() noexcept { return -1; }
    static void close(type handle) noexcept; // closes without a check
};
using FileHandle = Unique<FileHandleKind>;

} // namespace pi::os
