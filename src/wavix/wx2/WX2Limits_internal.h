#pragma once

#include <cstdint>

namespace Parvix::wx2 {

// The widest and tallest extent a WX2 image, subband or decode may have: sizes are kept as
// 32-bit signed values on the way to the scene.
inline constexpr std::int64_t MaxExtent = 0x7FFFFFFF;
// The coarsest magnification level a scene may ask for.
inline constexpr int DeepestMagnification = -20;

} // namespace Parvix::wx2
