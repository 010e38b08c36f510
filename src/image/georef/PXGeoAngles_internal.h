#pragma once

namespace Parvix::georef {

// 180 / pi, written out so that every conversion rounds the same way.
inline constexpr double kDegreesPerRadian = 57.29577951308232;

} // namespace Parvix::georef
