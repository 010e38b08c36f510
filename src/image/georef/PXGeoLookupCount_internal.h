#pragma once

#include <cstdint>

namespace Parvix::georef {

// How many times wktFromUserInput and epsgFromWkt have gone to GDAL instead of their caches, so
// that a test can tell a cached answer from a fresh one.
std::uint64_t geoLookupCount();

} // namespace Parvix::georef
