// PROJ looks for the grids of ordinary systems (and the init file of "+init=epsg:4326") by their
// bare names in its data folders and then in the current folder. With a FIFO or a regular file of
// each such name in the current folder, no import or position readout opens one, and none hangs;
// PROJ still takes its own grids from its data folder. Its own process: the guard must be in place
// before any PROJ context is made, which the first georeferencing call of the process sees to.
#include "core/PXStatus.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXProjFileGuard.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

// The names PROJ 9 looks for in the current folder for these systems: NAD27's and NAD27 / UTM
// 17N's NTv2 and NADCON grids, DHDN's BETA2007, OSGB36's OSTN15, and the "epsg" init file.
constexpr std::array kGridNames{"us_noaa_conus.tif", "ca_nrc_ntv2_0.tif", "de_adv_BETA2007.tif",
                                "uk_os_OSTN15_NTv2_OSGBtoETRS.tif", "epsg"};

struct System {
    const char* input;
    // A point inside the system's area, in its own coordinates (x east, y north).
    double x;
    double y;
};

constexpr std::array kSystems{
    System{"EPSG:4267", -80, 40},      System{"EPSG:26717", 500000, 4400000},
    System{"EPSG:4314", 10, 50},       System{"EPSG:27700", 400000, 300000},
    System{"+init=epsg:4326", 10, 50},
};

// A FIFO, or a regular file, of each name in the folder; false when a FIFO cannot be made.
bool plant(const fixtures::TempDir& dir, std::span<const char* const> names, bool fifo) {
    for (const char* name : names) {
        if (!fifo)
            (void)dir.writeFile(name, {'x'});
        else if (::mkfifo(dir.file(name).c_str(), 0600) != 0)
            return false;
    }
    return true;
}

class ProjFileGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::configureGeoLibraries())
            GTEST_SKIP() << "GDAL data or PROJ not installed";
        char here[PATH_MAX];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        m_before = here;
    }
    void TearDown() override {
        if (!m_before.empty()) {
            ASSERT_EQ(::chdir(m_before.c_str()), 0);
        }
    }

    std::string m_before;
};

// A grid in PROJ's data folder is still taken: DHDN's BETA2007, which proj-data ships. Once
// opened, a grid is not opened again within a process: the transformation is made in a process of
// this test alone, whichever tests ran before it here. The child's answer names the first check
// that failed.
TEST_F(ProjFileGuardTest, GridsInTheDataFolderAreStillOpened) {
    const std::string grid = "/usr/share/proj/BETA2007.gsb";
    struct stat info {};
    ASSERT_EQ(::stat(grid.c_str(), &info), 0) << "proj-data ships " << grid;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::FileOpenWatch watch(grid);
            std::optional<std::string> wkt;
            PXIGeoPositionConverter converter;
            double longitude = 0;
            double latitude = 0;
            std::string mgrs;
            std::_Exit(wktFromUserInput("EPSG:4314", wkt) != Status::Ok                    ? 1
                       : converter.setUp(wkt->c_str()) != Status::Ok                       ? 2
                       : converter.toMgrs(10, 50, longitude, latitude, mgrs) != Status::Ok ? 3
                       : !watch.opened()                                                   ? 4
                                                                                           : 0);
        },
        testing::ExitedWithCode(0), "")
        << "1: no system, 2: no converter, 3: no position, 4: the grid was not opened";
}

// Each system through the import of user input and the position readout (which makes the
// transformation to WGS 84 and looks for its grids), with FIFOs and then regular files in the
// current folder.
TEST_F(ProjFileGuardTest, NothingInTheCurrentFolderIsOpened) {
    for (const bool fifo : {true, false}) {
        fixtures::TempDir dir;
        ASSERT_TRUE(plant(dir, kGridNames, fifo));
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        for (const System& system : kSystems) {
            SCOPED_TRACE(std::string(system.input) + (fifo ? ", FIFOs" : ", regular files"));
            std::vector<std::unique_ptr<test::FileOpenWatch>> watches;
            for (const char* name : kGridNames)
                watches.push_back(std::make_unique<test::FileOpenWatch>(dir.file(name)));
            std::optional<std::string> wkt;
            ASSERT_EQ(wktFromUserInput(system.input, wkt), Status::Ok);
            PXIGeoPositionConverter converter;
            ASSERT_EQ(converter.setUp(wkt->c_str()), Status::Ok);
            double longitude = 0, latitude = 0;
            std::string mgrs;
            EXPECT_EQ(converter.toMgrs(system.x, system.y, longitude, latitude, mgrs), Status::Ok);
            EXPECT_FALSE(mgrs.empty());
            for (std::size_t i = 0; i < kGridNames.size(); ++i)
                EXPECT_FALSE(watches[i]->opened()) << kGridNames[i];
        }
        ASSERT_EQ(::chdir(m_before.c_str()), 0);
    }
}

// GDAL makes a PROJ context for each thread that uses it, and PROJ's own call makes one on any
// thread: each takes the file finder of the default context. On threads of their own, a context
// made with PROJ's call, a transformation GDAL builds there and the georeferencing layer's imports
// look for grids named bare that PROJ's data folders do not hold; a FIFO and a regular file of
// each such name in the current folder stay unopened.
TEST_F(ProjFileGuardTest, ContextsMadeOnOtherThreadsAreConfinedToo) {
    constexpr std::array kNames{"conus", "us_noaa_conus.tif", "alaska", "us_noaa_alaska.tif"};
    constexpr const char* kNad27 = "+proj=longlat +ellps=clrk66 +nadgrids=conus,alaska +no_defs";
    guardProjFiles();
    for (const bool fifo : {true, false}) {
        fixtures::TempDir dir;
        ASSERT_TRUE(plant(dir, kNames, fifo));
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        std::vector<std::unique_ptr<test::FileOpenWatch>> watches;
        for (const char* name : kNames)
            watches.push_back(std::make_unique<test::FileOpenWatch>(dir.file(name)));
        const std::array<std::function<void()>, 3> uses{
            [] {
                PJ_CONTEXT* context = proj_context_create();
                proj_destroy(proj_create(context, "+proj=hgridshift +grids=conus,alaska"));
                proj_context_destroy(context);
            },
            [&] {
                OGRSpatialReference source;
                OGRSpatialReference target;
                if (source.SetFromUserInput(kNad27) != OGRERR_NONE ||
                    target.importFromEPSG(4326) != OGRERR_NONE)
                    return;
                source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                const std::unique_ptr<OGRCoordinateTransformation> transformation(
                    OGRCreateCoordinateTransformation(&source, &target));
                double x = -80, y = 40;
                if (transformation)
                    (void)transformation->Transform(1, &x, &y);
            },
            [&] {
                std::optional<std::string> wkt;
                if (wktFromUserInput(kNad27, wkt) != Status::Ok)
                    return;
                PXIGeoPositionConverter converter;
                double longitude = 0, latitude = 0;
                std::string mgrs;
                if (converter.setUp(wkt->c_str()) == Status::Ok)
                    (void)converter.toMgrs(-80, 40, longitude, latitude, mgrs);
            },
        };
        for (std::size_t use = 0; use < uses.size(); ++use) {
            SCOPED_TRACE("use " + std::to_string(use) + (fifo ? ", FIFOs" : ", regular files"));
            std::thread(uses[use]).join();
            for (std::size_t i = 0; i < kNames.size(); ++i)
                EXPECT_FALSE(watches[i]->opened()) << kNames[i];
        }
        ASSERT_EQ(::chdir(m_before.c_str()), 0);
    }
}

// The position a Transverse Mercator on WGS 84 gives of 0.9 and 0.5 radians, 51.6 degrees east
// of its central meridian: the two methods of tmerc_default_algo land it kilometres apart.
PJ_XY farFromTheMeridian(const char* definition) {
    PJ* operation = proj_create(nullptr, definition);
    const PJ_COORD xy = proj_trans(operation, PJ_FWD, proj_coord(0.9, 0.5, 0, 0));
    proj_destroy(operation);
    return xy.xy;
}

// The checks of ProjIniIsReadFromTheDataFolderAlone in a process of their own, whose PROJ data
// folder (with PROJ's database) is made before its first use of PROJ, a proj.ini that asks for
// Evenden-Snyder and for the network in the data folder or in the current one.
int projIniChecks(bool inDataFolder) {
    fixtures::TempDir data;
    fixtures::TempDir home;
    fixtures::TempDir current;
    if (::symlink("/usr/share/proj/proj.db", data.file("proj.db").c_str()) != 0)
        return 5;
    const std::string ini = "[general]\ntmerc_default_algo = evenden_snyder\nnetwork = on\n";
    (void)(inDataFolder ? data : current).writeFile("proj.ini", {ini.begin(), ini.end()});
    if (::chdir(current.path().c_str()) != 0 || ::setenv("HOME", home.path().c_str(), 1) != 0 ||
        ::unsetenv("XDG_DATA_HOME") != 0 || ::setenv("PROJ_DATA", data.path().c_str(), 1) != 0 ||
        ::setenv("PROJ_LIB", data.path().c_str(), 1) != 0)
        return 5;
    guardProjFiles();
    const PJ_XY evenden = farFromTheMeridian("+proj=tmerc +ellps=WGS84 +algo=evenden_snyder");
    const PJ_XY poder = farFromTheMeridian("+proj=tmerc +ellps=WGS84 +algo=poder_engsager");
    if (std::fabs(evenden.x - poder.x) < 1000)
        return 6;
    const PJ_XY expected = inDataFolder ? evenden : poder;
    if (std::fabs(farFromTheMeridian("+proj=tmerc +ellps=WGS84").x - expected.x) > 1e-3)
        return 1;
    // GDAL's contexts, made later, take the settings read then: its inverse of the position is
    // the default context's (the method's own inverse, which far out is no exact one).
    std::optional<std::string> wkt;
    PXIGeoPositionConverter converter;
    double longitude = 0, latitude = 0;
    std::string mgrs;
    if (wktFromUserInput("+proj=tmerc +lon_0=0 +ellps=WGS84 +units=m +no_defs", wkt) !=
            Status::Ok ||
        converter.setUp(wkt->c_str()) != Status::Ok ||
        converter.toMgrs(expected.x, expected.y, longitude, latitude, mgrs) != Status::Ok)
        return 2;
    PJ* operation = proj_create(nullptr, "+proj=tmerc +ellps=WGS84");
    const PJ_COORD back = proj_trans(operation, PJ_INV, proj_coord(expected.x, expected.y, 0, 0));
    proj_destroy(operation);
    constexpr double kDegreesPerRadian = 57.29577951308232;
    if (std::fabs(longitude - back.lp.lam * kDegreesPerRadian) > 1e-7)
        return 3;
    PJ_CONTEXT* made = proj_context_create();
    const bool networkOff =
        !proj_context_is_network_enabled(nullptr) && !proj_context_is_network_enabled(made);
    proj_context_destroy(made);
    return networkOff ? 0 : 4;
}

// PROJ reads its settings file (proj.ini) from its data folders, as it does unguarded, and never
// from the current folder; network access stays off whatever the file says. The file's
// tmerc_default_algo shows whether it was read. The child's answer names the first check that
// failed.
TEST_F(ProjFileGuardTest, ProjIniIsReadFromTheDataFolderAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(projIniChecks(true)), testing::ExitedWithCode(0), "")
        << "in the data folder: 1 not read by PROJ, 2 no position, 3 not read for GDAL, "
           "4 network on, 5 no fixture, 6 the methods agree";
    EXPECT_EXIT(std::_Exit(projIniChecks(false)), testing::ExitedWithCode(0), "")
        << "in the current folder: 1 read by PROJ, 2 no position, 3 read for GDAL, 4 network on, "
           "5 no fixture, 6 the methods agree";
}

} // namespace
} // namespace Parvix
