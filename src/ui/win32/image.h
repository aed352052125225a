// Images on Windows: JPEG and other formats decoded with WIC, and bitmaps for painting.
#pragma once

#include <windows.h>

#include <filesystem>

#include "ui/resample.h"
#include "ui/win32/handles.h"

namespace pi::ui::win32 {

// Needs COM on the calling thread. Throws std::system_error naming the failed call.
Image decode_with_wic(const std::filesystem::path& file);

// A top-down 32-bit DIB section holding the pixels.
UniqueBitmap bitmap_from(const Image& image);

} // namespace pi::ui::win32
