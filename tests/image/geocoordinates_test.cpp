/*
 * Tests the affine map of PXIGeoCoordinates between pixel and geographic positions: pixelToGeo and
 * geoToPixel at a given magnification, forScene for a scaled sub-rectangle, and copying of the WKT
 * text.
 */
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXISceneRect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Parvix {
namespace {

TEST(GeoCoordinates, DefaultMapAndMagnification) {
    PXIGeoCoordinates geo;
    double x = 0, y = 0;
    // The default map has origin 0, x resolution 1 and y resolution -1, so pixel (3, 4) maps to
    // (3, -4).
    EXPECT_EQ(geo.pixelToGeo(3, 4, 1.0, x, y), 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    // At magnification 0.5 each pixel covers two full-resolution pixels, so column 10 becomes 20
    // and row 4 becomes -8.
    EXPECT_EQ(geo.pixelToGeo(10, 4, 0.5, x, y), 0);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, -8);
    EXPECT_EQ(geo.wkt(), nullptr);
}

TEST(GeoCoordinates, GeoToPixelInvertsEveryInvertibleMap) {
    const PXIGeoCoordinates maps[] = {
        {500000, 4100000, 0.5, -0.5, 0, 0},
        {-120.5, 38.25, 0.001, -0.001, 0.0002, -0.0003},
        {10, 20, 2, 3, 5, 7},
    };
    // Each map, including ones with nonzero rotation terms, is taken forward from (123.25, 456.5)
    // and back again, at magnifications below, at and above 1.
    for (const auto& geo : maps) {
        for (double m : {1.0, 0.25, 4.0}) {
            double mx = 0, my = 0, c = 0, r = 0;
            (void)geo.pixelToGeo(123.25, 456.5, m, mx, my);
            ASSERT_EQ(geo.geoToPixel(mx, my, m, c, r), 0);
            EXPECT_NEAR(c, 123.25, 1e-6);
            EXPECT_NEAR(r, 456.5, 1e-6);
        }
    }
    // All-zero coefficients cannot be inverted, so geoToPixel returns 1 and leaves c and r as they
    // were.
    PXIGeoCoordinates flat(0, 0, 0, 0, 0, 0);
    double c = -7, r = -9;
    EXPECT_EQ(flat.geoToPixel(1, 1, 1, c, r), 1);
    EXPECT_EQ(c, -7);
    EXPECT_EQ(r, -9);
}

TEST(GeoCoordinates, ForSceneAndWktCopies) {
    PXIGeoCoordinates geo;
    geo.setWKT("LOCAL_CS[\"x\"]");
    // Pixel (10, 21) at magnification 0.5 is taken from full pixel (20, 42), and centred on it.
    PXIGeoCoordinates scene = geo.forScene(PXISceneRect(10.4, 20.6, 5, 5, 0.5));
    EXPECT_EQ(scene.x(), 20);
    EXPECT_EQ(scene.y(), -42);
    // The resolution doubles for the same reason the origin does: one scene pixel spans 1 / 0.5 =
    // 2 full pixels.
    EXPECT_EQ(scene.xResolution(), 2);
    EXPECT_EQ(scene.yResolution(), -2);
    ASSERT_NE(scene.wkt(), nullptr);
    EXPECT_NE(scene.wkt(), geo.wkt()); // its own copy
    EXPECT_STREQ(scene.wkt(), geo.wkt());

    geo.setWKT(geo.wkt()); // replacing with its own text is safe
    EXPECT_STREQ(geo.wkt(), "LOCAL_CS[\"x\"]");
    PXIGeoCoordinates assigned;
    assigned = geo;
    // Clearing geo's WKT after the assignment leaves assigned's text intact, so assignment copied
    // the text.
    geo.setWKT(nullptr);
    EXPECT_STREQ(assigned.wkt(), "LOCAL_CS[\"x\"]");
    EXPECT_EQ(geo.wkt(), nullptr);
}

} // namespace
} // namespace Parvix
