/*
 * Checks how IMG projection tags and geo key tags become WKT spatial references. Each test fills a
 * PXIMetadataDatabase through the fixture helpers and converts it with wktFromImgMetadata or
 * wktFromGeoKeyMetadata. GDAL's OGRSpatialReference then reads the result back, and the test
 * compares its projection, units, spheroid and EPSG identity with what was put in. The unit-name
 * and State Plane zone helpers are also checked on their own, once under a Turkish locale.
 */
#include "core/PXStatus.h"
#include "image/georef/PXImgProjection.h"
#include "image/georef/PXImgTables_internal.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/MetadataEntries.h"
#include "support/fixtures/TurkishLocale.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

namespace Parvix {
namespace {

using fixtures::putEntry;
using fixtures::putTexts;

// The IMG tags of an internal projection on WGS 84 with a = 6378137 and b = 0.
void putImgProjection(PXIMetadataDatabase& database, int number, int zone,
                      std::vector<double> parameters, const char* units = "meters") {
    putTexts(database, 403, {"My projection"});
    putTexts(database, 401, {units});
    putTexts(database, 404, {"Internal"});
    putEntry(database, 416, PXMetadataInt32, {double(number)});
    putEntry(database, 417, PXMetadataInt32, {double(zone)});
    // Pads the parameters with zeros to at least 15 values, so a short list such as {0, 0, 0, -1}
    // still fills every slot. A longer list is kept whole, which lets ProjectionsByNumber pass 20
    // values.
    parameters.resize(std::max<std::size_t>(parameters.size(), 15), 0);
    putEntry(database, 405, PXMetadataFloat64, parameters);
    putTexts(database, 406, {"WGS 84"});
    putEntry(database, 408, PXMetadataFloat64, {6378137});
    putEntry(database, 409, PXMetadataFloat64, {0});
    putEntry(database, 410, PXMetadataFloat64, {0});
    putEntry(database, 411, PXMetadataFloat64, {0});
}

class ImgProjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here needs GDAL's data and PROJ, so without them the test is skipped rather
        // than failed.
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
    }
    // Returns null when no WKT came back or GDAL cannot parse it, so callers assert on the
    // pointer. A non-Ok status is recorded as a failure, but the parse is still tried.
    static std::unique_ptr<OGRSpatialReference> systemOf(const PXIMetadataDatabase& database) {
        std::optional<std::string> wkt;
        EXPECT_EQ(wktFromImgMetadata(database, wkt), Status::Ok);
        auto reference = std::make_unique<OGRSpatialReference>();
        if (!wkt || reference->importFromWkt(wkt->c_str()) != OGRERR_NONE)
            return nullptr;
        return reference;
    }
    // Gives true only when the EPSG code imports and GDAL judges the two systems the same, so a
    // failed import also gives false.
    static bool sameAsEpsg(const OGRSpatialReference& reference, int code) {
        OGRSpatialReference epsg;
        return epsg.importFromEPSG(code) == OGRERR_NONE && reference.IsSame(&epsg);
    }
};

TEST_F(ImgProjectionTest, Utm17NorthAndSouthAreTheirEpsgSystems) {
    const struct {
        double hemisphere;
        int epsg;
    } cases[] = {{0, 32617}, {-1, 32717}};
    for (const auto& c : cases) {
        PXIMetadataDatabase database;
        putImgProjection(database, 1, 17, {0, 0, 0, c.hemisphere});
        ASSERT_TRUE(hasImgProjectionMetadata(database));
        const auto reference = systemOf(database);
        ASSERT_TRUE(reference);
        EXPECT_TRUE(reference->IsProjected());
        EXPECT_EQ(reference->GetLinearUnits(), 1.0);
        EXPECT_STREQ(reference->GetAttrValue("GEOGCS"), "WGS 84");
        int north = 0;
        EXPECT_EQ(reference->GetUTMZone(&north), 17);
        // A hemisphere value of 0 counts as north here.
        EXPECT_EQ(north != 0, c.hemisphere >= 0);
        EXPECT_TRUE(sameAsEpsg(*reference, c.epsg)) << c.epsg;
    }
}

TEST_F(ImgProjectionTest, MapUnits) {
    const struct {
        const char* units;
        double metres;
    } cases[] = {
        {"FEET", 0.3048006096012192}, {"miles", 1609.344}, {"furlongs", 1.0}, {"Km", 1000.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(georef::imgLinearUnitsMetres(c.units), c.metres) << c.units;
        PXIMetadataDatabase database;
        // Only the name and units tags are set, with no projection tags, so the result is a local
        // system carrying that name.
        putTexts(database, 403, {"Site grid"});
        putTexts(database, 401, {c.units});
        const auto reference = systemOf(database);
        ASSERT_TRUE(reference) << c.units;
        EXPECT_TRUE(reference->IsLocal());
        const char* name = nullptr;
        // The tolerance grows with the expected value; for Km it allows 1e-12 metres.
        EXPECT_NEAR(reference->GetLinearUnits(&name), c.metres, 1e-15 * c.metres) << c.units;
        EXPECT_STREQ(name, c.units);
        EXPECT_STREQ(reference->GetRoot()->GetChild(0)->GetValue(), "Site grid");
    }
}

TEST_F(ImgProjectionTest, StatePlaneZones) {
    const struct {
        int zone;
        int usgs;
    } cases[] = {{3601, 901}, {-901, 901}, {7, 0}, {6051, 5201}, {3101, 101}, {0, 2500}};
    for (const auto& c : cases)
        EXPECT_EQ(georef::imgStatePlaneUsgsZone(c.zone), c.usgs) << c.zone;

    PXIMetadataDatabase database;
    // Runs a State Plane zone through the whole conversion, and it must still give a projected
    // system.
    putImgProjection(database, 2, 3601, {});
    const auto reference = systemOf(database);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->IsProjected());
}

TEST_F(ImgProjectionTest, SpheroidDefaultsAndSpheres) {
    // a = b = 0: WGS 84's axes, inverse flattening near 298.257.
    PXIMetadataDatabase defaults;
    putImgProjection(defaults, 0, 0, {});
    // Overwrites the semi-major axis so that both axes are 0; the converter must then use WGS 84's
    // axes. Projection number 0 gives a geographic system.
    putEntry(defaults, 408, PXMetadataFloat64, {0});
    auto reference = systemOf(defaults);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->IsGeographic());
    EXPECT_NEAR(reference->GetInvFlattening(), 298.257, 0.001);
    EXPECT_EQ(reference->GetSemiMajor(), 6378137.0);

    // A sphere: inverse flattening 0, as GDAL writes spheres.
    PXIMetadataDatabase sphere;
    putImgProjection(sphere, 0, 0, {});
    putEntry(sphere, 408, PXMetadataFloat64, {6370997});
    putEntry(sphere, 409, PXMetadataFloat64, {6370997});
    std::optional<std::string> wkt;
    ASSERT_EQ(wktFromImgMetadata(sphere, wkt), Status::Ok);
    ASSERT_TRUE(wkt);
    // Equal axes must be written with inverse flattening 0. A division a/(a-b) would print inf
    // here.
    EXPECT_NE(wkt->find("6370997,0"), std::string::npos) << *wkt;
    EXPECT_EQ(wkt->find("inf"), std::string::npos) << *wkt;
}

TEST_F(ImgProjectionTest, ProjectionsByNumber) {
    // IMG parameters are in radians, so each angle is degrees times this factor. GDAL's normalized
    // parameters come back in degrees, hence the comparisons with 45 and -96.
    constexpr double rad = 0.017453292519943295;
    PXIMetadataDatabase lcc;
    // The checks read the second parallel from index 3, the central meridian from index 4 and the
    // false northing from index 7.
    putImgProjection(lcc, 4, 0, {0, 0, 33 * rad, 45 * rad, -96 * rad, 39 * rad, 1000, 2000});
    auto reference = systemOf(lcc);
    ASSERT_TRUE(reference);
    EXPECT_STREQ(reference->GetAttrValue("PROJECTION"), SRS_PT_LAMBERT_CONFORMAL_CONIC_2SP);
    EXPECT_NEAR(reference->GetNormProjParm(SRS_PP_STANDARD_PARALLEL_2), 45, 1e-9);
    EXPECT_NEAR(reference->GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN), -96, 1e-9);
    EXPECT_EQ(reference->GetNormProjParm(SRS_PP_FALSE_NORTHING), 2000);

    // An oblique Mercator without p12 has no method; more than 15 values use the first 15.
    PXIMetadataDatabase hom;
    std::vector<double> many(20, 0);
    // Index 15 is the sixteenth value, past the first 15 that are read, so setting it must change
    // nothing.
    many[15] = 1;
    putImgProjection(hom, 20, 0, many);
    reference = systemOf(hom);
    ASSERT_TRUE(reference);
    // GDAL 3 writes a missing method as the unnamed one.
    const char* method = reference->GetAttrValue("PROJECTION");
    EXPECT_TRUE(!method || std::string(method) == "unnamed") << method;
    EXPECT_TRUE(reference->IsProjected());
    EXPECT_STREQ(reference->GetAttrValue("GEOGCS"), "WGS 84");

    PXIMetadataDatabase external;
    putImgProjection(external, 1, 17, {}, "feet");
    // Switching the kind to External drops the UTM tags, giving a local system in feet.
    putTexts(external, 404, {"External"});
    reference = systemOf(external);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->IsLocal());
    EXPECT_NEAR(reference->GetLinearUnits(), 0.3048006096012192, 1e-15);
}

TEST_F(ImgProjectionTest, NoSystem) {
    PXIMetadataDatabase empty;
    EXPECT_FALSE(hasImgProjectionMetadata(empty));
    EXPECT_FALSE(hasGeoKeyMetadata(empty));
    PXImgProjection unknown;
    // Number 15 gives no projection method, so the WKT's root carries the projection's name
    // instead.
    unknown.number = 15;
    unknown.name = "Space oblique";
    std::optional<std::string> wkt;
    ASSERT_EQ(wktFromImgProjection(&unknown, PXImgMapInfo{}, wkt), Status::Ok);
    char name[32];
    EXPECT_EQ(wktRootName(wkt->c_str(), name, sizeof name), Status::Ok);
    EXPECT_STREQ(name, "Space oblique");
    PXImgMapInfo noProjection;
    // With no projection and an empty map info, the WKT must begin with LOCAL_CS; rfind from
    // position 0 tests that prefix.
    EXPECT_EQ(wktFromImgProjection(nullptr, noProjection, wkt), Status::Ok);
    EXPECT_EQ(wkt->rfind("LOCAL_CS", 0), 0u) << *wkt;
}

TEST_F(ImgProjectionTest, GeoKeyTagsNameAnEpsgSystem) {
    PXIMetadataDatabase database;
    putEntry(database, 203, PXMetadataUInt16, {32617});
    putEntry(database, 201, PXMetadataUInt16, {6326});
    EXPECT_TRUE(hasGeoKeyMetadata(database));
    std::optional<std::string> wkt;
    // With only these two keys the conversion reports missing metadata and leaves the output
    // empty; adding key 131 lets it succeed.
    EXPECT_EQ(wktFromGeoKeyMetadata(database, wkt), Status::MetadataNotFound);
    EXPECT_FALSE(wkt);
    putEntry(database, 131, PXMetadataUInt16, {9001});
    ASSERT_EQ(wktFromGeoKeyMetadata(database, wkt), Status::Ok);
    int code = 0;
    // The WKT must identify exactly 32617, the code stored in key 203.
    EXPECT_EQ(exactEpsgFromWkt(wkt->c_str(), code), Status::Ok);
    EXPECT_EQ(code, 32617);
    // Storing 1 in key 203 is rejected as an invalid code. Storing the same key as Float64 is
    // rejected for its type.
    putEntry(database, 203, PXMetadataUInt16, {1});
    EXPECT_EQ(wktFromGeoKeyMetadata(database, wkt), Status::GeoEpsgCodeInvalid);
    putEntry(database, 203, PXMetadataFloat64, {32617});
    EXPECT_EQ(wktFromGeoKeyMetadata(database, wkt), Status::MetadataWrongValueType);
}

// GTK sets the user's locale; a Turkish one must not change which unit a name means.
using ImgUnitsTurkishUser = fixtures::TurkishLocaleTest;

TEST_F(ImgUnitsTurkishUser, UnitNamesFoldInAsciiCase) {
    const struct {
        const char* units;
        double metres;
    } cases[] = {{"MILES", 1609.344},
                 {"Miles", 1609.344},
                 {"INTERNATIONAL_FEET", 0.3048},
                 {"international_feet", 0.3048}};
    for (const auto& c : cases)
        EXPECT_EQ(georef::imgLinearUnitsMetres(c.units), c.metres) << c.units;
}

} // namespace
} // namespace Parvix
