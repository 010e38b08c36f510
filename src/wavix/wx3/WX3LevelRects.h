#pragma once

#include "core/IntRect.h"

#include <cstdint>

namespace Parvix {

// Rectangles of an image across resolution levels: level n halves each extent n times, rounding
// up; a negative level magnifies.

// 2020 when an extent would overflow.
[[nodiscard]] int scaleSizeToLevel(const std::int32_t size[2], int level, std::int32_t out[2]);
bool isRectInsideLevel(std::int32_t width, std::int32_t height, const IntRect& rect, int level);
// `rect` lies at level (level - delta); answers it at `level`. 2009 when it is not inside the
// image at its own level, 2020 on overflow.
[[nodiscard]] int rectToLevel(const IntRect& rect, int delta, const std::int32_t size[2], int level,
                              IntRect& out);
void scaleRectByLevels(const IntRect& rect, std::int8_t levels, IntRect& out);
[[nodiscard]] int clipRectToLevel(std::int32_t width, std::int32_t height, IntRect& rect,
                                  int level);
// 1 when rect is not inside bounds.
[[nodiscard]] int scaleRectIfInside(const IntRect& rect, std::int8_t levels, const IntRect& bounds,
                                    IntRect& out);

} // namespace Parvix
