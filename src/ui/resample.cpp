#include "ui/resample.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pi::ui {

namespace {

constexpr double LOBES = 3.0;
constexpr double PI = 3.14159265358979323846;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= PI;
    return std::sin(x) / x;
}

double lanczos(double x) { return std::abs(x) < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0; }

// For one output coordinate: the first source index and the normalised weights from there on.
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Taps> taps_for(int source_size, int target_size) {
    double ratio = static_cast<double>(source_size) / target_size;
    double stretch = std::max(ratio, 1.0); // widen the filter when shrinking
    double support = LOBES * stretch;
    std::vector<Taps> all(static_cast<std::size_t>(target_size));
    for (int i = 0; i < target_size; ++i) {
        double centre = (i + 0.5) * ratio - 0.5;
        int first = static_cast<int>(std::floor(centre - support)) + 1;
        int last = static_cast<int>(std::ceil(centre + support)) - 1;
        Taps& t = all[static_cast<std::size_t>(i)];
        t.first = first;
        double sum = 0.0;
        for (int s = first; s <= last; ++s) {
            double w = lanczos((s - centre) / stretch);
            t.weights.push_back(w);
            sum += w;
        }
        for (double& w : t.weights)
            w /= sum;
    }
    return all;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

Image resize_lanczos(const Image& source, int width, int height) {
    if (source.width < 1 || source.height < 1 ||
        source.pixels.size() != static_cast<std::size_t>(source.width) * source.height * 4)
        throw std::invalid_argument("resize_lanczos: empty or inconsistent source image");
    if (width < 1 || height < 1) throw std::invalid_argument("resize_lanczos: target size below 1");

    auto at = [](int i, int size) { return static_cast<std::size_t>(std::clamp(i, 0, size - 1)); };

    // Horizontal pass into floating point, so the vertical pass rounds only once.
    const auto horizontal = taps_for(source.width, width);
    std::vector<double> wide(static_cast<std::size_t>(width) * source.height * 4);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* row = &source.pixels[static_cast<std::size_t>(y) * source.width * 4];
        for (int x = 0; x < width; ++x) {
            const Taps& t = horizontal[static_cast<std::size_t>(x)];
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = row + at(t.first + static_cast<int>(k), source.width) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            double* out = &wide[(static_cast<std::size_t>(y) * width + x) * 4];
            std::copy(acc, acc + 4, out);
        }
    }

    const auto vertical = taps_for(source.height, height);
    Image result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const Taps& t = vertical[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const double* p = &wide[(at(t.first + static_cast<int>(k), source.height) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            std::uint8_t* out = &result.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c)
                out[c] = to_byte(acc[c]);
        }
    }
    return result;
}

} // namespace pi::ui
