#pragma once

#include "image/geo/PXIGeoCoordinates.h"
#include "image/stage/PXIImageStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace Parvix::formats_test {

// GDAL's affine geotransform: the corner of the upper-left pixel, then per column and row
// (x0, x per column, x per row, y0, y per column, y per row).
using GeoTransform = std::array<double, 6>;

struct GeoTransformCase {
    const char* name;
    GeoTransform transform;
};

// Grids with and without rotation terms: the half pixel between a pixel's corner and its centre
// runs along both pixel axes, which a rotated grid does not align with the map's.
inline constexpr GeoTransformCase kGeoTransforms[] = {
    {"north_up", {500000, 10, 0, 5600000, 0, -10}},
    {"sheared", {1000, 2, 0.5, 5000, 0.25, -1.5}},
    {"rotated", {300000, 8, 6, 4000000, 6, -8}},
};

// GDAL's geotransform moved to the centre of the upper-left pixel, in the order of geo
// coordinates' constructor (x, y, x resolution, y resolution, x rotation, y rotation).
inline std::array<double, 6> centred(const GeoTransform& g) {
    return {g[0] + (g[1] + g[2]) / 2.0, g[3] + (g[4] + g[5]) / 2.0, g[1], g[5], g[2], g[4]};
}

inline PXIGeoCoordinates centredGeo(const GeoTransform& g, const char* wkt = nullptr) {
    const auto c = centred(g);
    return PXIGeoCoordinates(c[0], c[1], c[2], c[3], c[4], c[5], wkt);
}

// Terms (centred()'s order) equal within 1e-9 of the largest pixel step.
inline void expectSameTerms(const std::array<double, 6>& got, const std::array<double, 6>& want,
                            const std::string& what) {
    const double step =
        std::max({std::abs(want[2]), std::abs(want[3]), std::abs(want[4]), std::abs(want[5])});
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9 * step) << what << " term " << i;
}

// The image's explicit geo coordinates equal `want` (in centred()'s order).
inline void expectGeo(const PXIImageStage& image, const std::array<double, 6>& want,
                      const std::string& what) {
    const PXIGeoCoordinates* geo = image.geoCoordinates();
    ASSERT_NE(geo, nullptr) << what;
    EXPECT_FALSE(image.isGeoCoordinatesImplicit()) << what;
    expectSameTerms({geo->x(), geo->y(), geo->xResolution(), geo->yResolution(), geo->xRotation(),
                     geo->yRotation()},
                    want, what);
}

} // namespace Parvix::formats_test
