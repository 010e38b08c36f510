/*
 * Checks that GDAL's command-line tools read a world file written by PXIGeoCoordinates, once in
 * the default locale and once under a fixture that gives C formatting a decimal comma, and that a
 * world file written under that locale reads back unchanged. The GDAL check builds a 4×3 grey PGM,
 * has gdal_translate turn it into a TIFF, and writes the world file beside it. It then runs
 * gdalinfo -json and parses the geoTransform array itself. The GDAL tests skip when the tools are
 * not on PATH.
 */
#include "image/geo/PXIGeoCoordinates.h"
#include "support/fixtures/DecimalCommaLocale.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFilePath.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

// The shell runs "command -v" with its output discarded, and exit status 0 means the tool was
// found.
bool haveCommand(const char* name) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::string quoted(const std::string& text) {
    // Single quotes make each temporary path reach the shell as one argument.
    return "'" + text + "'";
}

// The six numbers of "geoTransform" in gdalinfo's JSON, read without the process locale.
std::optional<std::vector<double>> geoTransformOf(const std::string& json) {
    const std::size_t key = json.find("\"geoTransform\"");
    if (key == std::string::npos)
        return std::nullopt;
    const std::size_t open = json.find('[', key);
    // If open is npos, this search from npos also yields npos, so the one check below covers both.
    const std::size_t close = json.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    std::vector<double> values;
    const char* p = json.data() + open + 1;
    const char* last = json.data() + close;
    while (p < last) {
        while (p < last && (*p == ' ' || *p == ',' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        if (p == last)
            break;
        double value = 0;
        // from_chars ignores the process locale, so "0.5" still parses under the comma fixture.
        // Any token that is not a number rejects the whole array, and an empty array gives an
        // empty vector that the size check catches.
        const auto [end, error] = std::from_chars(p, last, value);
        if (error != std::errc())
            return std::nullopt;
        values.push_back(value);
        p = end;
    }
    return values;
}

// Writes a world file beside a small TIFF that gdal_translate made and checks that GDAL reads
// the mapping from it. GDAL's transform is corner-based, the world file's centre-based.
void checkGdalReadsWorldFile() {
    if (!haveCommand("gdal_translate") || !haveCommand("gdalinfo"))
        GTEST_SKIP() << "gdal_translate is not installed (package gdal-bin)";
    fixtures::TempDir dir;
    const std::string pgm = dir.file("source.pgm");
    {
        std::ofstream out(pgm, std::ios::binary);
        // This is a binary PGM header for 4 columns, 3 rows and maxval 255, followed by the 12
        // bytes 0, 20, …, 220.
        out << "P5\n4 3\n255\n";
        for (int i = 0; i < 12; ++i)
            out.put(static_cast<char>(i * 20));
    }
    const std::string tif = dir.file("image.tif");
    // LC_ALL=C keeps the tools' own parsing and printing of numbers independent of the
    // environment.
    const std::string translate = "LC_ALL=C gdal_translate -q -of GTiff -co PROFILE=BASELINE " +
                                  quoted(pgm) + " " + quoted(tif) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(translate.c_str()), 0);

    // A rotated mapping whose numbers need their decimals.
    const double a = 0.5, d = 0.125, b = -0.25, e = -0.5, c = 500000.25, f = 4100000.75;
    // The arguments are passed as c, f, a, e, b, d, which is the order this constructor takes.
    const PXIGeoCoordinates geo(c, f, a, e, b, d);
    // With true, the world-file name comes from the image's extension, here .tif to .tfw.
    ASSERT_EQ(geo.writeWorldFile(PXFilePath(tif.c_str(), PXPathUtf8), true), 0);

    const std::string json = dir.file("info.json");
    const std::string info =
        "LC_ALL=C gdalinfo -json " + quoted(tif) + " > " + quoted(json) + " 2>/dev/null";
    ASSERT_EQ(std::system(info.c_str()), 0);
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto transform = geoTransformOf(text);
    ASSERT_TRUE(transform.has_value()) << text;
    ASSERT_EQ(transform->size(), 6u) << text;
    // GDAL's order is x origin, a, b, y origin, d, e, with the origin at the pixel's outer corner.
    // For example, GT[0] = 500000.25 − 0.25 + 0.125 = 500000.125 and GT[3] = 4100000.75 − 0.0625 +
    // 0.25 = 4100000.9375.
    const double expected[] = {c - a / 2 - b / 2, a, b, f - d / 2 - e / 2, d, e};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ((*transform)[i], expected[i]) << "GT[" << i << "]";
}

TEST(WorldFileGdal, GdalReadsTheWorldFile) {
    checkGdalReadsWorldFile();
}

using DecimalCommaWorldFile = fixtures::DecimalCommaLocaleTest;

TEST_F(DecimalCommaWorldFile, GdalReadsTheWorldFile) {
    char probe[16];
    // This confirms the fixture really switched C formatting to a comma, without which the test
    // would prove nothing about locales.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    checkGdalReadsWorldFile();
}

TEST_F(DecimalCommaWorldFile, RoundTripKeepsPoints) {
    fixtures::TempDir dir;
    const std::string file = dir.file("comma.wld");
    const PXIGeoCoordinates geo(100.5, 200.25, 1.5, -1.5, 0, 0);
    ASSERT_EQ(geo.writeWorldFile(PXFilePath(file.c_str(), PXPathUtf8), false), 0);
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    // The file holds a decimal point and fifteen decimals even while the locale uses a comma.
    EXPECT_EQ(first, "1.500000000000000");
    PXIGeoCoordinates back;
    bool found = false;
    // With false, the path names the world file itself.
    ASSERT_EQ(back.readWorldFileFor(PXFilePath(file.c_str(), PXPathUtf8), false, found), 0);
    EXPECT_EQ(back, geo);
}

} // namespace
} // namespace Parvix
