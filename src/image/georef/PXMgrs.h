#pragma once

#include <string>

namespace Parvix {

// The UTM zone (1 to 60) of a longitude in degrees, without the Norway and Svalbard exceptions;
// 0 for a longitude that is not finite.
int utmZoneOfLongitude(double longitude);

// The MGRS text of a UTM position (WGS 84 lettering) at precision 0 to 5 digits per axis.
// Status::Failure, text untouched, for a latitude outside the MGRS bands (84.5 north to 80.5
// south), a position that is not finite or a precision outside 0 to 5.
[[nodiscard]] int utmToMgrs(int zone, double latitudeRadians, double easting, double northing,
                            int precision, std::string& text);

} // namespace Parvix
