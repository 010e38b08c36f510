#pragma once

#include <string>

namespace Parvix {

// The UTM zone (1 to 60) of a longitude in degrees, without the Norway and Svalbard exceptions;
// 0 for a longitude that is not finite.
int utmZoneOfLongitude(double longitude);
// The UTM zone of a position in degrees with the exceptions every GIS applies: 32 for south-west
// Norway (56 to 64 north, 3 to 12 east) and 31, 33, 35, 37 across Svalbard (72 north and above,
// 0 to 42 east). 0 for a longitude that is not finite.
int utmZoneAt(double latitude, double longitude);

// The MGRS text of a UTM position (WGS 84 lettering) at precision 0 to 5 digits per axis. The
// digits are cut, not rounded: a reference names the square that holds the point.
// Status::Failure, text untouched, for a latitude outside the MGRS bands (84.5 north to 80.5
// south), a position that is not finite or a precision outside 0 to 5.
[[nodiscard]] int utmToMgrs(int zone, double latitudeRadians, double easting, double northing,
                            int precision, std::string& text);

} // namespace Parvix
