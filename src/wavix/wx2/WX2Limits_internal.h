#pragma once

#include <cstdint>

namespace Parvix::wx2 {

// The widest and tallest extent a WX2 image, subband or decode may have: sizes are kept as
// 32-bit signed values on the way to the scene.
inline constexpr std::int64_t MaxExtent = 0x7FFFFFFF;
// The most samples (all bands) one decoded strip may hold. A strip's subband trees and their
// overlap hold a few times this in floats, so a header claiming an image millions of samples wide
// at its coarsest level cannot make a reduced view allocate gigabytes: such a strip is refused.
// A viewer's cold view arrives as one tile read in one strip (the window snapped to the cache's
// grid: 4352 x 2304 x 4 bands for a 4K screen), which must pass.
inline constexpr std::int64_t MaxStripSamples = std::int64_t(1) << 26;
// The coarsest magnification level a scene may ask for.
inline constexpr int DeepestMagnification = -20;

} // namespace Parvix::wx2
