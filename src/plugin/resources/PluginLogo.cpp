#include "plugin/resources/PluginLogo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Parvix {

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 96;

// A globe seen from above: shaded blue water under a graticule, in a white field. Made from
// arithmetic so that no picture file has to ship with the library.
std::vector<std::uint8_t> drawLogo() {
    const int stride = platform::ui::Picture::rowBytes(kWidth, 3);
    std::vector<std::uint8_t> bits(std::size_t(stride) * kHeight, 255);
    const double centre = (kWidth - 1) / 2.0;
    const double radius = kWidth * 0.44;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x - centre) / radius;
            const double dy = (y - centre) / radius;
            const double r2 = dx * dx + dy * dy;
            if (r2 > 1.0)
                continue;
            const double shade = 0.55 + 0.45 * std::sqrt(1.0 - r2) - 0.2 * (dx + dy) * 0.5;
            // Meridians and parallels every 30 degrees of the sphere under the pixel.
            const double lon =
                std::asin(std::clamp(dx / std::sqrt(1.0 - dy * dy + 1e-12), -1.0, 1.0)) * 180.0 /
                M_PI;
            const double lat = std::asin(std::clamp(dy, -1.0, 1.0)) * 180.0 / M_PI;
            const bool line = std::fmod(std::abs(lon) + 1.5, 30.0) < 3.0 ||
                              std::fmod(std::abs(lat) + 1.5, 30.0) < 3.0;
            std::uint8_t* p = &bits[std::size_t(y) * stride + std::size_t(x) * 3];
            const double s = std::clamp(shade, 0.0, 1.0);
            if (line) {
                p[0] = std::uint8_t(120 + 100 * s);
                p[1] = std::uint8_t(200 * s);
                p[2] = std::uint8_t(60 * s);
            } else {
                p[0] = std::uint8_t(90 + 160 * s);
                p[1] = std::uint8_t(40 + 90 * s);
                p[2] = std::uint8_t(20 + 30 * s);
            }
        }
    }
    return bits;
}

} // namespace

const platform::ui::Picture& pluginLogo() {
    static const std::vector<std::uint8_t> bits = drawLogo();
    static const platform::ui::Picture picture{bits.data(), kWidth, kHeight, 3};
    return picture;
}

} // namespace Parvix
