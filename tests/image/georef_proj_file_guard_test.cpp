// PROJ looks for the grids of ordinary systems (and the init file of "+init=epsg:4326") by their
// bare names in its data folders and then in the current folder. With a FIFO or a regular file of
// each such name in the current folder, no import or position readout opens one, and none hangs;
// PROJ still takes its own grids from its data folder. Its own process: the guard must be in place
// before any PROJ context is made, which the first georeferencing call of the process sees to.
#include "core/PXStatus.h"
#include "image/georef/PXIGeoPositionConverter.h"
#include "image/georef/PXSpatialReference.h"
#include "support/fixtures/FileOpenWatch.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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
        for (const char* name : kGridNames) {
            if (fifo)
                ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
            else
                (void)dir.writeFile(name, {'x'});
        }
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

} // namespace
} // namespace Parvix
