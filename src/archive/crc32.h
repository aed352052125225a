// CRC-32 as zip uses it (zlib's crc32 semantics), with carry-less multiplication where the CPU has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pi::archive {

// Continues `crc` (0 to start) over `n` bytes at `p`.
std::uint32_t update_crc32(std::uint32_t crc, const unsigned char* p, std::size_t n);

} // namespace pi::archive
