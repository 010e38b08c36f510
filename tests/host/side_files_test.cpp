// The world file beside an image, as each reader looks for it, when something other than a
// regular file stands there, or a regular file that holds no six numbers (empty, two lines of
// text, five numbers, almost 2 GiB of zeros): the image opens without it, and the reader tells it
// left out. A regular world file (through a link, with CRLF lines, blank lines and spaces, text
// after its sixth number, beside a name in mixed case) is read. GDAL's reading of each regular
// file is the reference for which are world files.
#include "core/PXStatus.h"
#include "host/ImageFileOpener.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "plugin/PluginSources.h"
#include "support/fixtures/ForkedChild.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace Parvix {
namespace {

using fixtures::TempDir;

constexpr const char* kSample = TELLURA_SAMPLE_TIFF;

// The world file's numbers: 2 m pixels, the first one centred at (500001, 5200001), which no
// image here has of its own.
constexpr double kWorldX = 500001.0;
constexpr double kWorldY = 5200001.0;
const std::string kWorldText = "2.0\r\n0.0\r\n0.0\r\n-2.0\r\n500001.0\r\n5200001.0\r\n";

// A regular world file of `text` at `path`.
int writeText(const TempDir& d, const std::string& path, const std::string& text) {
    (void)d.writeFile(std::filesystem::path(path).filename().string(), {text.begin(), text.end()});
    return 0;
}

// A reader's route to its world file: the image made under `name`, and the world file's name.
struct Route {
    const char* name;
    const char* world;
    std::function<void(const TempDir&, const std::string&)> make;
};

void translated(const char* driver, const std::string& path) {
    const std::string command = std::string("gdal_translate -q -of ") + driver +
                                " -srcwin 0 0 48 40 " + kSample + " " + path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What stands at the world file's name.
struct Kind {
    const char* name;
    std::function<int(const TempDir&, const std::string&)> make;
    // The reader's leftOutSideFile; whether the world file places the image.
    int leftOut;
    bool read;
    // A regular file, which GDAL's reading must take for a world file exactly when `read`.
    bool regular = false;
};

TEST(SideFiles, EachReaderLeavesOutAWorldFileThatIsNoRegularFileAndReadsOneThatIs) {
    const Route routes[] = {
        {"img.tif", "img.tfw",
         [](const TempDir&, const std::string& p) { translated("GTiff", p); }},
        {"img.jpg", "img.jgw", [](const TempDir&, const std::string& p) { translated("JPEG", p); }},
        {"Img.Png", "Img.Pgw", [](const TempDir&, const std::string& p) { translated("PNG", p); }},
        {"IMG.BMP", "IMG.BPW", [](const TempDir&, const std::string& p) { translated("BMP", p); }},
        {"img.jp2", "img.j2w",
         [](const TempDir&, const std::string& p) { translated("JP2OpenJPEG", p); }},
        {"img.wx4", "img.w4w",
         [](const TempDir& d, const std::string& p) {
             (void)d.writeFile(std::filesystem::path(p).filename().string(),
                               test::wavixContainer(testenc::kWX4Version, nullptr, 48, 40));
         }},
        {"img.wx3", "img.w3w",
         [](const TempDir& d, const std::string& p) {
             (void)d.writeFile(std::filesystem::path(p).filename().string(),
                               test::wavixContainer(testenc::kWX3Version, nullptr, 48, 40));
         }},
    };
    const Kind kinds[] = {
        {"a regular file with CRLF lines",
         [](const TempDir& d, const std::string& p) { return writeText(d, p, kWorldText); },
         Status::Ok, true, true},
        {"blank lines and spaces around the numbers",
         [](const TempDir& d, const std::string& p) {
             return writeText(d, p,
                              "\n 2.0\n\n\t0.0  \n0.0\n\n-2.0\n   500001.0\n5200001.0   \n\n");
         },
         Status::Ok, true, true},
        {"text after the sixth number",
         [](const TempDir& d, const std::string& p) {
             return writeText(d, p, "2.0\n0.0\n0.0\n-2.0\n500001.0\n5200001.0 metres\njunk\n");
         },
         Status::Ok, true, true},
        {"an empty file",
         [](const TempDir& d, const std::string& p) { return writeText(d, p, ""); },
         Status::WorldFileNotRead, false, true},
        {"two lines of text",
         [](const TempDir& d, const std::string& p) {
             return writeText(d, p, "a world file\nof two lines\n");
         },
         Status::WorldFileNotRead, false, true},
        {"five numbers",
         [](const TempDir& d, const std::string& p) {
             return writeText(d, p, "2.0\n0.0\n0.0\n-2.0\n500001.0\n");
         },
         Status::WorldFileNotRead, false, true},
        // Sparse: it takes no room on the disk, and a reader that reads it whole spends 2 GiB.
        {"a file of zeros of almost 2 GiB",
         [](const TempDir& d, const std::string& p) {
             (void)writeText(d, p, "");
             return ::truncate(p.c_str(), (off_t(2) << 30) - 1);
         },
         Status::WorldFileNotRead, false, true},
        {"a link to a regular file",
         [](const TempDir& d, const std::string& p) {
             (void)d.writeFile("elsewhere.txt", {kWorldText.begin(), kWorldText.end()});
             return ::symlink(d.file("elsewhere.txt").c_str(), p.c_str());
         },
         Status::Ok, true},
        {"a FIFO", [](const TempDir&, const std::string& p) { return ::mkfifo(p.c_str(), 0600); },
         Status::FileIsFifo, false},
        {"a link to /dev/zero",
         [](const TempDir&, const std::string& p) { return ::symlink("/dev/zero", p.c_str()); },
         Status::FileIsDevice, false},
        {"a folder", [](const TempDir&, const std::string& p) { return ::mkdir(p.c_str(), 0700); },
         Status::FileIsFolder, false},
        {"nothing", [](const TempDir&, const std::string&) { return 0; }, Status::Ok, false},
    };
    // The reference: GDAL's own reading of each regular file.
    {
        const TempDir dir;
        for (const Kind& kind : kinds) {
            if (!kind.regular)
                continue;
            SCOPED_TRACE(std::string("GDAL on ") + kind.name);
            const std::string world = dir.file("reference.wld");
            std::filesystem::remove(world);
            ASSERT_EQ(kind.make(dir, world), 0);
            double transform[6] = {};
            EXPECT_EQ(GDALLoadWorldFile(world.c_str(), transform) != 0, kind.read);
        }
    }
    for (const Route& route : routes) {
        const TempDir dir;
        const std::string image = dir.file(route.name);
        route.make(dir, image);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(route.name) + " with " + kind.name + " at " + route.world);
            std::filesystem::remove_all(dir.file(route.world));
            ASSERT_EQ(kind.make(dir, dir.file(route.world)), 0);
            // The child reports by its exit status; an open that waits on the FIFO is ended by
            // the alarm.
            const std::optional<int> result = fixtures::runForkedWithin(20, [&] {
                StageRef<PXIImageStage> stage;
                if (host::openImageFile(image, stage) != Status::Ok || !stage)
                    return 1;
                if (stage->leftOutSideFile() != kind.leftOut)
                    return 2;
                const PXIGeoCoordinates* geo = stage->geoCoordinates();
                const bool placed =
                    geo && geo->x() == kWorldX && geo->y() == kWorldY && geo->xResolution() == 2.0;
                return placed == kind.read ? 0 : 3;
            });
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, 0) << "1: the image did not open, 2: it told another side file "
                                     "left out, 3: the world file was read otherwise, 142: the "
                                     "open waited";
        }
    }
}

} // namespace
} // namespace Parvix
