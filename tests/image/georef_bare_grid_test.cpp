// Systems that name their grids bare, as GDAL writes them (DHDN with BETA2007, OSGB36 with OSTN15,
// NAD27 with its optional conus and alaska grids, NTF with ntf_r93, CH1903 with CHENYX06), are read
// through every route that takes outside text, and place a position where cs2cs does with the
// same grid; proj-data ships three of the grids, and the other two are found nowhere. A grid
// named with a folder in it stays refused. With files of every name these systems give planted in
// the current folder, in its parent and in $HOME, nothing opens them: PROJ takes grids from its
// data folders alone.
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXProjFileGuard.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include <cpl_conv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

struct System {
    const char* name;
    // As a PROJ string names the grid; "{}" stands for the grid list.
    const char* proj;
    const char* grids;
    // A position inside the grid's area, in the system's own coordinates.
    double x;
    double y;
};

const std::array kSystems{
    System{"DHDN / 3-degree Gauss-Kruger zone 3",
           "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel +nadgrids={} "
           "+units=m +no_defs",
           "BETA2007.gsb", 3500000, 5550000},
    System{"OSGB36 / British National Grid",
           "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy "
           "+nadgrids={} +units=m +no_defs",
           "OSTN15_NTv2_OSGBtoETRS.gsb", 400000, 300000},
    System{"NAD27", "+proj=longlat +ellps=clrk66 +nadgrids={} +no_defs", "@conus,@alaska", -80, 40},
    System{"NTF (Paris) / Lambert zone II",
           "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=0 +k_0=0.99987742 +x_0=600000 +y_0=2200000 "
           "+a=6378249.2 +b=6356515 +pm=paris +nadgrids={} +units=m +no_defs",
           "ntf_r93.gsb", 600000, 2200000},
    System{"CH1903 / LV03",
           "+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 "
           "+y_0=200000 +ellps=bessel +nadgrids={} +units=m +no_defs",
           "CHENYX06.gsb", 600000, 200000},
};

// The names these systems make PROJ look for: the grids as named, and the names PROJ's database
// gives them now.
constexpr std::array kPlantedNames{"BETA2007.gsb",
                                   "de_adv_BETA2007.tif",
                                   "OSTN15_NTv2_OSGBtoETRS.gsb",
                                   "uk_os_OSTN15_NTv2_OSGBtoETRS.tif",
                                   "conus",
                                   "us_noaa_conus.tif",
                                   "alaska",
                                   "us_noaa_alaska.tif",
                                   "ntf_r93.gsb",
                                   "fr_ign_ntf_r93.tif",
                                   "CHENYX06.gsb",
                                   "ch_swisstopo_CHENYX06.tif"};

std::string withGrids(const System& system, const std::string& grids) {
    std::string text = system.proj;
    return text.replace(text.find("{}"), 2, grids);
}

// The texts GDAL writes of a PROJ string: WKT 1 (its PROJ4_GRIDS extension), WKT 1 with the whole
// PROJ string in its PROJ4 extension (as GDAL keeps a string WKT 1 cannot hold all of: here for
// "+over", which changes nothing inside the grids' areas), WKT 2 and PROJJSON.
struct Form {
    const char* name;
    std::function<std::string(const std::string& proj)> text;
};

std::string gdalExport(const std::string& proj, const char* format) {
    OGRSpatialReference reference;
    EXPECT_EQ(reference.SetFromUserInput(proj.c_str()), OGRERR_NONE) << proj;
    char* text = nullptr;
    const std::string option = std::string("FORMAT=") + format;
    const char* const options[] = {option.c_str(), nullptr};
    if (std::string_view(format) == "PROJJSON")
        EXPECT_EQ(reference.exportToPROJJSON(&text, nullptr), OGRERR_NONE) << proj;
    else
        EXPECT_EQ(reference.exportToWkt(&text, options), OGRERR_NONE) << proj;
    std::string out = text ? text : "";
    CPLFree(text);
    return out;
}

const std::array kForms{
    Form{"PROJ string", [](const std::string& p) { return p; }},
    Form{"WKT 1", [](const std::string& p) { return gdalExport(p, "WKT1_GDAL"); }},
    Form{"WKT 1, PROJ4 extension",
         [](const std::string& p) { return gdalExport(p + " +over", "WKT1_GDAL"); }},
    Form{"WKT 2", [](const std::string& p) { return gdalExport(p, "WKT2_2019"); }},
    Form{"PROJJSON", [](const std::string& p) { return gdalExport(p, "PROJJSON"); }},
};

// The system in the form with its grid list replaced by `grids`, as the form writes it: GDAL
// writes no text of a system it cannot read, so the form is made with the grids the system names
// and the name then replaced wherever it stands.
std::string formNaming(const Form& form, const System& system, std::string_view grids) {
    std::string written;
    for (const char c : grids) {
        if (c == '\\' && form.name == std::string_view("PROJJSON"))
            written += '\\';
        written += c;
    }
    std::string text = form.text(withGrids(system, system.grids));
    const std::string_view named = system.grids;
    for (std::size_t at = text.find(named); at != std::string::npos;
         at = text.find(named, at + written.size()))
        text.replace(at, named.size(), written);
    return text;
}

// Longitude and latitude on WGS 84 of the position, by cs2cs from the PROJ string; none when
// cs2cs cannot transform it (a required grid it does not find).
std::optional<std::array<double, 2>> cs2csLongLat(const std::string& proj, double x, double y) {
    std::ostringstream input;
    input.precision(17);
    input << x << ' ' << y;
    const std::optional<std::string> out =
        fixtures::commandOutput("echo " + input.str() + " | cs2cs -f %.12f " +
                                fixtures::shellQuoted(proj) + " +to +proj=longlat +datum=WGS84");
    EXPECT_TRUE(out) << proj;
    double longitude = 0, latitude = 0;
    if (!out || std::sscanf(out->c_str(), "%lf %lf", &longitude, &latitude) != 2)
        return std::nullopt;
    return std::array{longitude, latitude};
}

// Longitude and latitude of the position through the read-out's converter; none when it cannot
// transform it.
std::optional<std::array<double, 2>> convertedLongLat(const std::string& wkt, double x, double y) {
    PXIGeoPositionConverter converter;
    if (converter.setUp(wkt.c_str()) != Status::Ok)
        return std::nullopt;
    double longitude = 0, latitude = 0;
    std::string mgrs;
    if (converter.toMgrs(x, y, longitude, latitude, mgrs) != Status::Ok)
        return std::nullopt;
    return std::array{longitude, latitude};
}

// A hundredth of a millimetre or so: the grids shift these positions by a few centimetres
// (CHENYX06) to a hundred metres (BETA2007).
constexpr double kDegrees = 1e-9;

class BareGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries() || !fixtures::haveCommand("cs2cs"))
            GTEST_SKIP() << "GDAL data, PROJ or cs2cs not installed";
        // Before GDAL, which the test calls itself for the forms, makes its first PROJ context.
        guardProjFiles();
    }
};

// Each system in each form GDAL writes, through the import of outside text (an image server's
// srs) and of an image's own text (IMAGE::WKT): the read-out's converter places the position
// where cs2cs does with the same grid, and fails where cs2cs does (a required grid found
// nowhere). Where proj-data ships the grid, the position is not the one without it.
TEST_F(BareGridTest, EveryFormIsReadAndPlacedWithItsGrid) {
    for (const System& system : kSystems) {
        const std::string proj = withGrids(system, system.grids);
        const std::optional<std::array<double, 2>> expected =
            cs2csLongLat(proj, system.x, system.y);
        std::string gridless = proj;
        gridless.erase(gridless.find(" +nadgrids="),
                       std::string(" +nadgrids=").size() + std::string(system.grids).size());
        const std::optional<std::array<double, 2>> without =
            cs2csLongLat(gridless, system.x, system.y);
        ASSERT_TRUE(without) << gridless;
        struct stat info {};
        const bool shipped =
            ::stat((std::string("/usr/share/proj/") + system.grids).c_str(), &info) == 0;
        if (shipped) {
            ASSERT_TRUE(expected) << proj;
            EXPECT_GT(std::hypot((*expected)[0] - (*without)[0], (*expected)[1] - (*without)[1]),
                      1e-7)
                << system.name << ": the grid moves the position";
        }
        for (const Form& form : kForms) {
            const std::string text = form.text(proj);
            SCOPED_TRACE(std::string(system.name) + ", " + form.name + ": " + text);
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(screenCoordinateSystem(text), Status::Ok);
            std::optional<std::string> served, own;
            ASSERT_EQ(wktFromUserInput(text.c_str(), served), Status::Ok);
            ASSERT_EQ(wktOfImageSystem(text.c_str(), own), Status::Ok);
            ASSERT_TRUE(served && own);
            for (const std::string& wkt : {*served, *own}) {
                const std::optional<std::array<double, 2>> placed =
                    convertedLongLat(wkt, system.x, system.y);
                ASSERT_EQ(placed.has_value(), expected.has_value()) << wkt;
                if (placed) {
                    EXPECT_NEAR((*placed)[0], (*expected)[0], kDegrees) << wkt;
                    EXPECT_NEAR((*placed)[1], (*expected)[1], kDegrees) << wkt;
                }
            }
        }
    }
}

// A grid named with a folder in it, in every spelling, in each form: refused by the screen and by
// every import, beside bare names that look like them, which are taken.
TEST_F(BareGridTest, AGridNamedWithAFolderIsRefused) {
    const System& dhdn = kSystems.front();
    const std::array refusedNames{
        "/usr/share/proj/BETA2007.gsb",
        "./BETA2007.gsb",
        "../BETA2007.gsb",
        "~/BETA2007.gsb",
        "proj/BETA2007.gsb",
        "BETA2007.gsb/",
        "..\\BETA2007.gsb",
        "grids\\BETA2007.gsb",
        "C:BETA2007.gsb",
        "c:\\proj\\BETA2007.gsb",
        "~BETA2007.gsb",
        ".BETA2007.gsb",
        "@/usr/share/proj/BETA2007.gsb",
        "@./BETA2007.gsb",
        "@../BETA2007.gsb",
        "@~/BETA2007.gsb",
        "@..\\BETA2007.gsb",
        "@C:BETA2007.gsb",
        "@.BETA2007.gsb",
        "BETA2007.gsb,/usr/share/proj/BETA2007.gsb",
        "@conus,@../alaska",
        "@conus,",
        "@",
        "https://cdn.proj.org/de_adv_BETA2007.tif",
    };
    const std::array takenNames{
        "BETA2007.gsb",        "@BETA2007.gsb",   "@conus,@alaska",
        "de_adv_BETA2007.tif", "BETA~1.GSB",      "BETA..2007.gsb",
        "grid@2007.gsb",       "ab:BETA2007.gsb", "@null",
    };
    for (const Form& form : kForms) {
        for (const char* name : refusedNames) {
            const std::string text = formNaming(form, dhdn, name);
            SCOPED_TRACE(std::string(form.name) + ", " + name + ": " + text);
            EXPECT_EQ(screenCoordinateSystem(text), Status::GeoSystemNamesFile);
            std::optional<std::string> wkt;
            EXPECT_EQ(wktFromUserInput(text.c_str(), wkt), Status::GeoSystemNamesFile);
            EXPECT_EQ(wktOfImageSystem(text.c_str(), wkt), Status::GeoSystemNamesFile);
            EXPECT_EQ(wkt, text) << "kept as written, to be told";
            PXIGeoPositionConverter converter;
            EXPECT_EQ(converter.setUp(text.c_str()), Status::GeoSystemNamesFile);
        }
        for (const char* name : takenNames) {
            const std::string text = formNaming(form, dhdn, name);
            SCOPED_TRACE(std::string(form.name) + ", " + name + ": " + text);
            EXPECT_EQ(screenCoordinateSystem(text), Status::Ok);
            std::optional<std::string> wkt;
            EXPECT_EQ(wktFromUserInput(text.c_str(), wkt), Status::Ok);
        }
    }
}

// Every system in every form, and every refused spelling, with a FIFO and then a regular file of
// each name planted in the current folder, its parent and $HOME: none is opened, and nothing
// hangs.
TEST_F(BareGridTest, NothingPlantedOutsideTheDataFoldersIsOpened) {
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    for (const bool fifo : {true, false}) {
        fixtures::TempDir parent;
        fixtures::TempDir home;
        const std::string current = parent.file("current");
        ASSERT_EQ(::mkdir(current.c_str(), 0700), 0);
        std::vector<std::string> planted;
        for (const std::string& folder : {parent.path(), current, home.path()}) {
            for (const char* name : kPlantedNames) {
                const std::string path = folder + "/" + name;
                if (fifo) {
                    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                } else {
                    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"),
                                                               &std::fclose);
                    ASSERT_TRUE(file);
                    std::fputs("not a grid\n", file.get());
                }
                planted.push_back(path);
            }
        }
        const fixtures::ScopedEnvironment homeVariable("HOME", home.path().c_str());
        ASSERT_EQ(::chdir(current.c_str()), 0);
        std::vector<std::unique_ptr<test::FileOpenWatch>> watches;
        for (const std::string& path : planted)
            watches.push_back(std::make_unique<test::FileOpenWatch>(path));
        for (const System& system : kSystems) {
            // The first grid, bare and with a folder before it.
            std::string bare = system.grids;
            bare = bare.substr(bare[0] == '@' ? 1 : 0, bare.find(',') - (bare[0] == '@' ? 1 : 0));
            std::vector<std::string> grids = {system.grids};
            for (const char* prefix : {"./", "../", "~/", "@./", "@../", "@~/"})
                grids.push_back(prefix + bare);
            for (const Form& form : kForms) {
                for (const std::string& grid : grids) {
                    const std::string text = formNaming(form, system, grid);
                    SCOPED_TRACE(std::string(fifo ? "FIFOs" : "regular files") + ", " + text);
                    std::optional<std::string> wkt;
                    if (wktFromUserInput(text.c_str(), wkt) == Status::Ok)
                        (void)convertedLongLat(*wkt, system.x, system.y);
                    (void)convertedLongLat(text, system.x, system.y);
                    for (std::size_t i = 0; i < planted.size(); ++i)
                        EXPECT_FALSE(watches[i]->opened()) << planted[i];
                }
            }
        }
        ASSERT_EQ(::chdir(here), 0);
    }
}

} // namespace
} // namespace Parvix
