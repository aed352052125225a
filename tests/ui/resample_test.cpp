#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/resample.h"

namespace {

using pi::ui::Image;
using pi::ui::resize_lanczos;

Image filled(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Image img{w, h, {}};
    for (int i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {b, g, r, 255});
    return img;
}

const std::uint8_t* at(const Image& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

TEST(Resample, AnySourceBecomesExactlyTheTargetSize) {
    struct Case {
        int w, h;
    } sources[] = {{600, 200}, {640, 480}, {1, 1}, {50, 20}, {3000, 50}, {7, 900}};
    for (const auto& s : sources) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto out = resize_lanczos(filled(s.w, s.h, 1, 2, 3), 300, 100);
        EXPECT_EQ(out.width, 300);
        EXPECT_EQ(out.height, 100);
        EXPECT_EQ(out.pixels.size(), 300u * 100u * 4u);
    }
}

TEST(Resample, ConstantImageStaysConstant) {
    for (auto [w, h] : {std::pair{640, 480}, {37, 11}, {300, 100}}) {
        auto out = resize_lanczos(filled(w, h, 10, 120, 250), 300, 100);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const auto* p = at(out, x, y);
                ASSERT_EQ(p[0], 10) << x << "," << y;
                ASSERT_EQ(p[1], 120);
                ASSERT_EQ(p[2], 250);
                ASSERT_EQ(p[3], 255);
            }
    }
}

TEST(Resample, EdgesRepeatRatherThanWrap) {
    // Black left half, white right half; and red top half, blue bottom half.
    Image split{600, 200, {}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 600; ++x) {
            std::uint8_t v = x < 300 ? 0 : 255;
            std::uint8_t blue = y < 100 ? 0 : 255, red = y < 100 ? 255 : 0;
            split.pixels.insert(split.pixels.end(), {blue, v, red, 255});
        }
    auto out = resize_lanczos(split, 300, 100);
    for (int y = 0; y < 100; ++y) {
        EXPECT_EQ(at(out, 0, y)[1], 0) << y;
        EXPECT_EQ(at(out, 299, y)[1], 255) << y;
    }
    for (int x = 0; x < 300; ++x) {
        EXPECT_EQ(at(out, x, 0)[2], 255) << x;
        EXPECT_EQ(at(out, x, 0)[0], 0) << x;
        EXPECT_EQ(at(out, x, 99)[0], 255) << x;
    }
    EXPECT_LT(at(out, 148, 50)[1], at(out, 151, 50)[1]);
}

TEST(Resample, FollowsALinearRampAtPixelCentres) {
    // Grey level = x over 256 columns; halving puts output pixel i over source 2i and 2i+1.
    Image ramp{256, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.pixels.insert(ramp.pixels.end(), {std::uint8_t(x), 0, 0, 255});
    auto half = resize_lanczos(ramp, 128, 4);
    for (int i = 4; i < 124; ++i)
        EXPECT_NEAR(at(half, i, 2)[0], 2 * i + 0.5, 1.0) << i;
    auto twice = resize_lanczos(ramp, 512, 4);
    for (int i = 16; i < 496; ++i)
        EXPECT_NEAR(at(twice, i, 1)[0], (i + 0.5) / 2 - 0.5, 1.0) << i;
}

TEST(Resample, RefusesEmptyImagesAndSizes) {
    EXPECT_THROW(resize_lanczos(Image{}, 300, 100), std::invalid_argument);
    EXPECT_THROW(resize_lanczos(filled(4, 4, 0, 0, 0), 0, 100), std::invalid_argument);
    Image short_pixels{4, 4, std::vector<std::uint8_t>(10)};
    EXPECT_THROW(resize_lanczos(short_pixels, 3, 3), std::invalid_argument);
}

} // namespace
