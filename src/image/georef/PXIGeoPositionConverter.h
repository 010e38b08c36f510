#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Parvix {

// Converts positions in one image's coordinate system to latitude/longitude on WGS 84, to UTM in
// the zone of the position, and to MGRS text. For one thread (the window's): it switches that
// thread's numeric locale around GDAL and takes no lock.
class PXIGeoPositionConverter {
public:
    PXIGeoPositionConverter();
    PXIGeoPositionConverter(const PXIGeoPositionConverter&) = delete;
    PXIGeoPositionConverter& operator=(const PXIGeoPositionConverter&) = delete;
    ~PXIGeoPositionConverter();

    // Status::GeoGdalDataNotSet, Status::GeoProjLibraryNotSet, Status::GeoSystemNamesFile (the
    // WKT names a file to open: screenCoordinateSystem), Status::GeoNoTransformer (no
    // reprojection to WGS 84), Status::GeoUserInputInvalid (the WKT cannot be read),
    // Status::NoMemory, or the locale switch's status.
    [[nodiscard]] int setUp(const char* wkt);
    void release();

    // The position as longitude and latitude in degrees and its MGRS text (precision 5). A
    // position outside the MGRS bands gets an empty text. Status::GeoNoTransformer,
    // Status::GeoTransformFailed.
    [[nodiscard]] int toMgrs(double x, double y, double& longitude, double& latitude,
                             std::string& text);
    // The position replaced by its easting and northing in the UTM zone of the position itself.
    [[nodiscard]] int toUtm(double& x, double& y);
    // The transformer to the UTM zone (negative south); Status::GeoNoTransformer.
    [[nodiscard]] int selectUtmZone(int zone);

    bool isUtm() const { return m_isUtm; }
    int utmZone() const { return m_utmZone; }
    // Radians per unit of a geographic system, else 0; metres per unit of a projected one, else 0.
    double angularUnits() const { return m_angularUnits; }
    double linearUnits() const { return m_linearUnits; }

private:
    struct TransformerDeleter {
        void operator()(void* transformer) const;
    };
    using Transformer = std::unique_ptr<void, TransformerDeleter>;

    // Longitude and latitude of the position, then its UTM position; the locale is already "C".
    int toLongitudeLatitudeAndUtm(double& x, double& y, double& longitude, double& latitude);

    std::optional<std::string> m_wkt;
    Transformer m_toWgs84;
    int m_utmZone = 0;
    Transformer m_toUtm;
    bool m_isUtm = false;
    double m_angularUnits = 0;
    double m_linearUnits = 0;
};

} // namespace Parvix
