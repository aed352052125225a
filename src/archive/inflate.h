// A raw deflate decoder for a whole entry at once (internal to archive/): the compressed bytes
// are in memory and the output buffer is exactly the size the directory states, so the
// decoder never needs a sliding window or a second copy, and it reads the stream with a wide
// bit buffer and copies matches a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pi::archive {

enum class InflateStatus {
    ok,         // the final block ended with exactly the expected number of bytes
    input_ends, // the stream needs bits beyond the compressed data
    too_long,   // the stream would produce more than the expected bytes
    too_short,  // the final block ended before the expected bytes were produced
    invalid,    // the stream breaks the format; `detail` says how
};

struct InflateResult {
    InflateStatus status = InflateStatus::ok;
    const char* detail = ""; // for `invalid`: what is wrong, in zlib's words
};

// Bytes past `out_size` that run() may overwrite: matches are copied a word at a time.
inline constexpr std::size_t inflate_out_slack = 32;

class WholeInflater {
  public:
    WholeInflater();

    // Decodes the raw deflate stream in[0, in_size) into out[0, out_size); `out` must have room
    // for out_size + inflate_out_slack bytes. Bytes after the end of the final block are ignored.
    InflateResult run(const unsigned char* in, std::size_t in_size, unsigned char* out, std::size_t out_size);

  private:
    struct Stream;
    InflateResult run_block(Stream& s, const std::uint32_t* litlen, const std::uint32_t* dist);
    InflateResult read_dynamic_tables(Stream& s);

    std::vector<std::uint32_t> litlen_, dist_;             // the current block's tables
    std::vector<std::uint32_t> fixed_litlen_, fixed_dist_; // built once
};

} // namespace pi::archive
