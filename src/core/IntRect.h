#pragma once

#include <cstdint>

namespace Parvix {

// Inclusive rectangle of pixels: (x0, y0) and (x1, y1) both lie inside it.
struct IntRect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    // 64-bit so that a rectangle spanning the whole int range does not overflow.
    std::int64_t width() const { return std::int64_t(x1) - x0 + 1; }
    std::int64_t height() const { return std::int64_t(y1) - y0 + 1; }
    bool isEmpty() const { return width() <= 0 || height() <= 0; }

    // Becomes the intersection; answers whether it is non-empty. An empty result keeps the
    // crossed values it computed.
    bool intersectWith(const IntRect& other);
    // Becomes the intersection, or the canonical empty rectangle (0, 1, -1, 0).
    IntRect& intersect(const IntRect& other);

    friend bool operator==(const IntRect&, const IntRect&) = default;
};

} // namespace Parvix
