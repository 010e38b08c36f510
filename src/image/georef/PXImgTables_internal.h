#pragma once

#include <string_view>

namespace Parvix::georef {

// Metres per unit of an IMG map units name (compared without regard to case); 1.0 for a name
// in no row.
double imgLinearUnitsMetres(std::string_view name);
// The USGS State Plane zone of an IMG zone: minus a negative zone, else the USGS code of the
// first pair whose ESRI code is the zone, 0 when none is.
int imgStatePlaneUsgsZone(int zone);

} // namespace Parvix::georef
