// Images in memory and their resizing.
#pragma once

#include <cstdint>
#include <vector>

namespace pi::ui {

// 8-bit BGRA pixels, row after row, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Resizes to exactly width x height (the aspect ratio is not kept) with a Lanczos filter of three
// lobes, widened when shrinking so that every source pixel counts. Pixels past the edges repeat
// the edge. Throws std::invalid_argument for an empty source or a size below 1.
Image resize_lanczos(const Image& source, int width, int height);

} // namespace pi::ui
