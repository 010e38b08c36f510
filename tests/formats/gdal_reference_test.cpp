/*
 * Checks the GDAL fixtures that every reader test treats as the reference: that a written picture
 * reads back exactly for each tested data type, and that synthetic samples reach both ends of a
 * reduced bit range. It also checks that a decimated read picks the sample under each output
 * centre, and that tools run inside the fixture's folder with geotransforms reported or absent.
 */
#include "support/fixtures/GdalReference.h"

#include <gtest/gtest.h>

#include <gdal.h>

namespace Parvix::fixtures {
namespace {

// The reference itself must be right, or every reader test compares with a wrong answer.
TEST(GdalReference, WritesAndReadsBackEverySampleOfEveryBand) {
    for (const int type : {GDT_Byte, GDT_Int16, GDT_UInt32, GDT_Int32, GDT_Float32, GDT_Float64}) {
        SCOPED_TRACE(GDALGetDataTypeName(GDALDataType(type)));
        GdalFiles files;
        GdalPicture picture{syntheticSamples(13, 9, 3, type), {}, {}};
        // Band-interleaved TIFF, so each band is stored and read as a whole.
        const std::string path = files.make("p.tif", "GTiff", picture, {"INTERLEAVE=BAND"});
        const GdalSamples back = gdalRead(path);
        EXPECT_EQ(back.gdalType, type);
        EXPECT_EQ(back.samples, picture.image.samples);
    }
}

TEST(GdalReference, SyntheticSamplesReachBothEndsOfTheRange) {
    // With 12 bits, Int16 samples must stay within -2048 to 2047, and two known positions must
    // reach exactly those ends.
    const GdalSamples s = syntheticSamples(8, 8, 2, GDT_Int16, 12);
    EXPECT_EQ(s.at(0, 1, 1), -2048);
    EXPECT_EQ(s.at(1, 1, 1), 2047);
    for (const double v : s.samples)
        EXPECT_TRUE(v >= -2048 && v <= 2047) << v;
}

TEST(GdalReference, DecimatedReadPicksTheSampleUnderEachCentre) {
    GdalFiles files;
    const GdalPicture picture{syntheticSamples(40, 30, 1, GDT_UInt16), {}, {}};
    const std::string path = files.make("p.tif", "GTiff", picture);
    // Reads the 20 x 16 window at (4, 2) into 10 x 8 samples, one for each 2 x 2 block; x = 0
    // takes source column 4 + 0 + 1 = 5.
    const GdalSamples half = gdalRead(path, 4, 2, 20, 16, 10, 8);
    ASSERT_EQ(half.samples.size(), 80u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(half.at(x, y, 0), picture.image.at(4 + 2 * x + 1, 2 + 2 * y + 1, 0));
}

TEST(GdalReference, ToolsRunInTheFolderAndGeoTransformIsReported) {
    GdalFiles files;
    GdalPicture picture{syntheticSamples(16, 16, 1, GDT_Byte), {}, {}};
    picture.geoTransform = std::array<double, 6>{1000.5, 2.0, 0.0, 5000.0, 0.0, -3.0};
    files.make("g.tif", "GTiff", picture);
    const std::string copy =
        files.run("gdal_translate -q -of BMP -co WORLDFILE=YES g.tif c.bmp", "c.bmp");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(gdalGeoTransform(copy), picture.geoTransform);
    EXPECT_EQ(gdalRead(copy).samples, picture.image.samples);
    // A bitmap made without a world file must report no geotransform.
    EXPECT_FALSE(gdalGeoTransform(files.make("n.bmp", "BMP", {picture.image, {}, {}})));
}

} // namespace
} // namespace Parvix::fixtures
