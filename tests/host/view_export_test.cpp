#include "HostRun.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace Parvix {
namespace {

using fixtures::TempDir;

constexpr std::string_view kProgram = TELLURA_VIEW_PROGRAM;
constexpr std::string_view kSample = TELLURA_SAMPLE_TIFF;

// The sample followed by the words, one space apart (appended: g++ 12 misjudges chains of +).
std::string sampleWith(std::initializer_list<std::string_view> words) {
    std::string line(kSample);
    for (const std::string_view word : words)
        line.append(" ").append(word);
    return line;
}

// The sample's 10 m pixels at magnification 0.5 are 20 m, the first one the sample's first pixel,
// centred on it (5 m in from its corner at 500000); each extension picks its row, and only the
// GeoTIFF row goes without a world file. GDAL reads a GIF as palette indices.
TEST(ViewExport, SaveAsWritesTheViewInTheTypeItsExtensionNames) {
    const struct {
        const char* name;
        int bands;
        std::size_t files;
    } cases[] = {{"view.tif", 3, 1}, {"view.tiff", 3, 2}, {"view.jpg", 3, 2},
                 {"view.png", 3, 2}, {"view.gif", 1, 2},  {"VIEW.BMP", 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file(c.name);
        const HostRun run = runProgram(
            kProgram,
            sampleWith({"--headless --save-as", out, "--view 0.25,0.5,0.5 --size 320x200"}));
        ASSERT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_NE(run.printed.find(out), std::string::npos);
        const fixtures::GdalSamples got = fixtures::gdalRead(out);
        EXPECT_EQ(got.bands, c.bands);
        // The view's left part lies off the image: less than the window is written.
        EXPECT_GT(got.width, 0);
        EXPECT_LT(got.width, 320);
        const auto transform = fixtures::gdalGeoTransform(out);
        ASSERT_TRUE(transform.has_value());
        EXPECT_DOUBLE_EQ((*transform)[1], 20.0);
        EXPECT_DOUBLE_EQ((*transform)[0], 499995.0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  std::ptrdiff_t(c.files));
    }
}

// The phase picture: a UTM 33N GeoTIFF of 1 m pixels, its corner at 500000/5208000, whose red
// is x mod 16 and green y mod 16, and whose blue numbers the 16 x 16 block, so that a sample
// names the pixel it came from.
std::array<int, 3> phaseAt(int x, int y) {
    return {x % 16, y % 16, (x / 16 + 7 * (y / 16)) % 256};
}

std::string phaseGeoTiff(fixtures::GdalFiles& files) {
    fixtures::GdalPicture picture;
    picture.image.width = 2048;
    picture.image.height = 1536;
    picture.image.bands = 3;
    picture.image.samples.assign(std::size_t(2048) * 1536 * 3, 0.0);
    for (int y = 0; y < 1536; ++y)
        for (int x = 0; x < 2048; ++x)
            for (int band = 0; band < 3; ++band)
                picture.image.at(x, y, band) = phaseAt(x, y)[std::size_t(band)];
    picture.geoTransform = std::array<double, 6>{500000, 1, 0, 5208000, 0, -1};
    files.make("plain.tif", "GTiff", picture);
    return files.run("gdal_translate -q -a_srs EPSG:32633 plain.tif phase.tif", "phase.tif");
}

// Below 1:1 each saved pixel is taken from one pixel of the image, the one at its corner: the
// georeference written with it, in a GeoTIFF and in a PNG's world file alike, centres it on that
// very pixel, so every saved pixel holds what the image has at its stated centre.
TEST(ViewExport, SaveAsBelowFullSizeGeoreferencesThePixelsWhereTheyWereTaken) {
    fixtures::GdalFiles files;
    const std::string phase = phaseGeoTiff(files);
    ASSERT_FALSE(phase.empty());
    for (const char* magnification : {"1", "0.5", "0.25", "0.0625"}) {
        for (const char* name : {"view.tif", "view.png"}) {
            SCOPED_TRACE(std::string(name) + " at " + magnification);
            TempDir dir;
            const std::string out = dir.file(name);
            const HostRun run =
                runProgram(kProgram, phase + " --headless --save-as " + out + " --view 0.5,0.5," +
                                         magnification + " --size 300x240");
            ASSERT_EQ(run.exitCode, 0) << run.printed;
            const auto transform = fixtures::gdalGeoTransform(out);
            ASSERT_TRUE(transform.has_value());
            const double m = std::stod(magnification);
            EXPECT_DOUBLE_EQ((*transform)[1], 1 / m);
            EXPECT_DOUBLE_EQ((*transform)[5], -1 / m);
            const fixtures::GdalSamples got = fixtures::gdalRead(out);
            ASSERT_EQ(got.bands, 3);
            int wrong = 0;
            for (int r = 0; r < got.height; ++r) {
                for (int c = 0; c < got.width; ++c) {
                    const double x = (*transform)[0] + (c + 0.5) * (*transform)[1] - 500000;
                    const double y = 5208000 - ((*transform)[3] + (r + 0.5) * (*transform)[5]);
                    const std::array<int, 3> want = phaseAt(int(std::floor(x)), int(std::floor(y)));
                    const std::array<int, 3> have = {int(got.at(c, r, 0)), int(got.at(c, r, 1)),
                                                     int(got.at(c, r, 2))};
                    if (have != want && wrong++ == 0)
                        ADD_FAILURE()
                            << "pixel " << c << ", " << r << " centred on " << x << ", " << y
                            << " holds " << have[0] << "/" << have[1] << "/" << have[2]
                            << ", the image there " << want[0] << "/" << want[1] << "/" << want[2];
                }
            }
            EXPECT_EQ(wrong, 0) << "of " << got.width * got.height << " pixels";
        }
    }
}

// The command line that runs the program as on a plain machine: an empty environment but for the
// search path, a home and its XDG folders in `home`, and the sanitizers' settings of a test run.
// Nothing names GDAL's or PROJ's data.
std::string plainEnvironment(const std::string& home) {
    std::string line = "env -i";
    const auto pass = [&](const char* name, const std::string& value) {
        line.append(" ").append(name).append("=").append(fixtures::shellQuoted(value));
    };
    if (const char* path = std::getenv("PATH"))
        pass("PATH", path);
    pass("HOME", home);
    pass("XDG_CONFIG_HOME", home + "/.config");
    pass("XDG_CACHE_HOME", home + "/.cache");
    pass("XDG_DATA_HOME", home + "/.local/share");
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            pass(name, value);
    return line.append(" ").append(kProgram);
}

// The EPSG code of the file's coordinate system as gdalsrsinfo names it, or 0.
int epsgOf(const std::string& path) {
    const auto out =
        fixtures::commandOutput("gdalsrsinfo -e -o epsg " + fixtures::shellQuoted(path));
    if (!out)
        return 0;
    const std::size_t at = out->find("EPSG:");
    return at == std::string::npos ? 0 : std::atoi(out->c_str() + at + 5);
}

// Saved as a GeoTIFF on a machine where nothing names GDAL's or PROJ's data, the bundled UTM
// GeoTIFF and JPEG 2000 files in EPSG:4326 (a GeoJP2 box, or GML alone) keep their coordinate
// system and their place.
TEST(ViewExport, SaveAsKeepsTheCoordinateSystemWithTheSystemsOwnData) {
    if (!fixtures::haveCommand("gdalsrsinfo") || !fixtures::haveCommand("gdal_translate"))
        GTEST_SKIP() << "GDAL's tools are missing";
    fixtures::GdalFiles files;
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(84, 84, 1, 1);
    picture.geoTransform = std::array<double, 6>{10.095, 0.01, 0, 46.905, 0, -0.01};
    files.make("wgs.tif", "GTiff", picture);
    const std::string jp2 =
        "gdal_translate -q -a_srs EPSG:4326 -of JP2OpenJPEG -co REVERSIBLE=YES ";
    const struct {
        const char* name;
        std::string path;
        int epsg;
    } cases[] = {
        {"the bundled GeoTIFF", std::string(kSample), 32633},
        {"GeoJP2", files.run(jp2 + "-co GMLJP2=NO -co GeoJP2=YES wgs.tif geo.jp2", "geo.jp2"),
         4326},
        {"GML alone", files.run(jp2 + "-co GMLJP2=YES -co GeoJP2=NO wgs.tif gml.jp2", "gml.jp2"),
         4326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        TempDir dir;
        const std::string out = dir.file("saved.tif");
        const HostRun run =
            runProgram(plainEnvironment(dir.path()), c.path + " --headless --save-as " + out +
                                                         " --view 0.5,0.5,1 --size 700x600");
        ASSERT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_EQ(epsgOf(out), c.epsg);
        const auto source = fixtures::gdalGeoTransform(c.path);
        const auto saved = fixtures::gdalGeoTransform(out);
        ASSERT_TRUE(source.has_value());
        ASSERT_TRUE(saved.has_value());
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR((*saved)[i], (*source)[i], 1e-9) << i;
    }
}

// A GeoTIFF whose rows run north (a positive y step) and one whose rows run south, in a TIFF and
// in a GeoJP2 box, saved whole as a GeoTIFF and as a PNG with its world file: GDAL reads the
// saved file's rows running the way the source's run, from the same place.
TEST(ViewExport, SaveAsKeepsTheDirectionTheRowsRun) {
    if (!fixtures::haveCommand("gdal_translate"))
        GTEST_SKIP() << "GDAL's tools are missing";
    fixtures::GdalFiles files;
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(100, 432, 1, 1);
    picture.geoTransform = std::array<double, 6>{500000, 1, 0, 4000000, 0, 1};
    files.make("plain_south_up.tif", "GTiff", picture);
    picture.geoTransform = std::array<double, 6>{500000, 1, 0, 4000432, 0, -1};
    files.make("plain_north_up.tif", "GTiff", picture);
    const std::string utm = "gdal_translate -q -a_srs EPSG:32633 ";
    const std::string sources[] = {
        files.run(utm + "plain_south_up.tif south_up.tif", "south_up.tif"),
        files.run(utm + "-of JP2OpenJPEG -co GMLJP2=NO -co REVERSIBLE=YES plain_south_up.tif "
                        "south_up.jp2",
                  "south_up.jp2"),
        files.run(utm + "plain_north_up.tif north_up.tif", "north_up.tif"),
    };
    for (const std::string& source : sources) {
        ASSERT_FALSE(source.empty());
        const auto expected = fixtures::gdalGeoTransform(source);
        ASSERT_TRUE(expected.has_value());
        for (const char* name : {"saved.tif", "saved.png"}) {
            SCOPED_TRACE(source + " as " + name);
            TempDir dir;
            const std::string out = dir.file(name);
            const HostRun run = runProgram(kProgram, source + " --headless --save-as " + out +
                                                         " --view 0.5,0.5,1 --size 120x500");
            ASSERT_EQ(run.exitCode, 0) << run.printed;
            const auto saved = fixtures::gdalGeoTransform(out);
            ASSERT_TRUE(saved.has_value());
            for (int i = 0; i < 6; ++i)
                EXPECT_DOUBLE_EQ((*saved)[i], (*expected)[i]) << i;
        }
    }
}

TEST(ViewExport, PrintPdfPrintsTheViewOnOnePage) {
    TempDir dir;
    const std::string pdf = dir.file("view.pdf");
    const HostRun run = runProgram(kProgram, sampleWith({"--headless --print-pdf", pdf}));
    ASSERT_EQ(run.exitCode, 0) << run.printed;
    const HostRun info = runProgram("pdfinfo", pdf);
    ASSERT_EQ(info.exitCode, 0);
    EXPECT_NE(info.printed.find("Pages:           1\n"), std::string::npos) << info.printed;
    EXPECT_NE(info.printed.find("Encrypted:       no\n"), std::string::npos);
}

// A view that lies wholly off the image has nothing to save or print: each output says so in
// its own words, exits 1 and writes nothing; a snapshot shows what the window would.
TEST(ViewExport, AViewOffTheImageIsToldInTheWordsOfSavingAndPrinting) {
    const struct {
        const char* option;
        const char* name;
    } outputs[] = {{"--save-as", "view.png"}, {"--save-as", "view.tif"},
                   {"--print-pdf", "view.pdf"}};
    const char* const views[] = {"3,0.5,1", "0.5,-2,1", "-20,-20,0.25"};
    for (const auto& output : outputs) {
        for (const char* view : views) {
            SCOPED_TRACE(std::string(output.option) + " " + output.name + " at " + view);
            TempDir dir;
            const std::string out = dir.file(output.name);
            const HostRun run =
                runProgram(kProgram, sampleWith({"--headless", output.option, out, "--view", view,
                                                 "--size 320x200"}));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.printed.find("tellura-view: cannot write " + out +
                                       ": the view shows no part of the image (status 3)"),
                      std::string::npos)
                << run.printed;
            EXPECT_EQ(run.printed.find("no usable image source"), std::string::npos)
                << run.printed;
            EXPECT_EQ(std::filesystem::directory_iterator(dir.path()),
                      std::filesystem::directory_iterator());
        }
    }
}

TEST(ViewExport, RefusesWhatItCannotDo) {
    TempDir dir;
    const std::string png = dir.file("view.png");
    const std::string cases[] = {
        sampleWith({"--headless --save-as", dir.file("view.xyz")}),
        sampleWith({"--save-as", png}),
        sampleWith({"--headless --save-as", png, "--print-pdf", dir.file("a.pdf")}),
        sampleWith({"--headless --save-as", png, "--view 0.5,0.5,0"}),
        sampleWith({"--headless --save-as", png, "--view 0.5,0.5"}),
    };
    for (const std::string& arguments : cases) {
        const HostRun run = runProgram(kProgram, arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.printed;
    }
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()),
              std::filesystem::directory_iterator());
    // A folder that does not exist: the failure is told in words.
    const HostRun run =
        runProgram(kProgram, sampleWith({"--headless --save-as", dir.file("none/view.png")}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.printed.find("cannot write"), std::string::npos) << run.printed;
}

} // namespace
} // namespace Parvix
