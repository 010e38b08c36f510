#include "image/georef/PXMgrs.h"

#include "core/PXStatus.h"
#include "image/georef/PXGeoAngles_internal.h"

#include <cmath>
#include <cstdio>

namespace Parvix {

namespace {

using georef::kDegreesPerRadian;
constexpr double kRowCycle = 2000000.0;
constexpr double kSquare = 100000.0;

// The latitude band letter, or 0 outside the bands.
char bandLetter(double degrees) {
    static constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";
    if (degrees >= 72 && degrees < 84.5)
        return 'X';
    if (degrees <= -80.5 || degrees >= 72)
        return 0;
    // Band C reaches half a degree past 80 south; the formula alone would give the band before it.
    int band = static_cast<int>(std::floor((degrees + 80) / 8 + 1e-12));
    // The tolerance would carry a point a hair south of the equator into band N, whose rows are
    // counted as in the north: a southern point stays in band M.
    constexpr int kLastSouthernBand = 9;
    if (degrees < 0 && band > kLastSouthernBand)
        band = kLastSouthernBand;
    return kBands[band < 0 ? 0 : band];
}

} // namespace

int utmZoneOfLongitude(double longitude) {
    if (!std::isfinite(longitude))
        return 0;
    double a = std::fmod(longitude + 180, 360);
    if (a < 0)
        a += 360;
    if (a >= 360)
        a -= 360;
    return static_cast<int>(a) / 6 + 1;
}

int utmZoneAt(double latitude, double longitude) {
    const int zone = utmZoneOfLongitude(longitude);
    if (zone == 0 || !(latitude >= 56 && latitude < 84.5))
        return zone;
    // The longitude from -180 up to 180, as the zones count it.
    double east = std::fmod(longitude + 180, 360);
    if (east < 0)
        east += 360;
    east -= 180;
    if (latitude < 64)
        return east >= 3 && east < 12 ? 32 : zone;
    if (latitude < 72 || east < 0 || east >= 42)
        return zone;
    return east < 9 ? 31 : east < 21 ? 33 : east < 33 ? 35 : 37;
}

int utmToMgrs(int zone, double latitudeRadians, double easting, double northing, int precision,
              std::string& text) {
    if (precision < 0 || precision > 5 || !std::isfinite(easting) || !std::isfinite(northing) ||
        !std::isfinite(latitudeRadians))
        return Status::Failure;
    const char band = bandLetter(latitudeRadians * kDegreesPerRadian);
    if (band == 0)
        return Status::Failure;
    const double d = std::pow(10.0, 5 - precision);
    // Whole units of the precision, cut toward the square's origin: a point just short of an
    // edge stays in its square, letters included.
    const double eastUnits = std::floor(easting / d);
    const double northUnits = std::floor(northing / d);
    easting = eastUnits * d;
    northing = northUnits * d;

    int set = zone % 6;
    if (set <= 0)
        set += 6;
    const char firstColumn = set == 1 || set == 4 ? 'A' : set == 2 || set == 5 ? 'J' : 'S';
    const double rowOffset = set % 2 == 0 ? 1500000.0 : 0.0;

    double n = northing == 10000000.0 ? northing - 1 : northing;
    n = std::fmod(n, kRowCycle);
    n -= rowOffset;
    while (n < 0)
        n += kRowCycle;
    int row = static_cast<int>(n / kSquare);
    if (row > 7)
        ++row;
    if (row > 13)
        ++row;

    double e = easting;
    if (band == 'V' && zone == 31 && easting == 500000.0)
        e -= 1;
    char column = static_cast<char>(firstColumn + static_cast<int>(e / kSquare) - 1);
    if (firstColumn == 'J' && column > 'N')
        ++column;

    const double perSquare = std::pow(10.0, precision);
    const auto digits = [&](double units) {
        return static_cast<long>(std::fmod(units, perSquare));
    };
    char buffer[64];
    char zoneText[8] = "  ";
    if (zone != 0)
        std::snprintf(zoneText, sizeof zoneText, "%2.2d", zone);
    std::snprintf(buffer, sizeof buffer, "%s%c%c%c%*.*ld%*.*ld", zoneText, band, column,
                  static_cast<char>('A' + row), precision, precision, digits(eastUnits), precision,
                  precision, digits(northUnits));
    text = buffer;
    return Status::Ok;
}

} // namespace Parvix
