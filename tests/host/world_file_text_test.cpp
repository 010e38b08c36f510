// A regular world file beside an image, through both programs and every format's reader: one
// that holds no six numbers (empty, two lines of text, five numbers, a file of zeros of almost 2
// GiB) is left out, the image shows without it (the snapshot is written), and the run names the
// world file and exits 1; a sound one (CRLF lines, blank lines and spaces, text after the sixth
// number, as GDAL reads it) is read, exit 0, nothing told.
#include "HostRun.h"
#include "ProgramFolder.h"
#include "plugin/PluginSources.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Parvix {
namespace {

// How a run opens the image: the program and its options before the image's path.
struct Route {
    const char* name;
    const char* program;
    const char* options;
    // The image, and its world file's name.
    const char* image;
    const char* world;
};

struct Text {
    const char* name;
    std::string text;
    // A 2 GiB file of zeros in place of the text.
    bool huge;
    bool read;
};

TEST(WorldFileText, EachProgramLeavesOutAWorldFileWithoutSixNumbersAndReadsASoundOne) {
    const ProgramFolder folder;
    const fixtures::TempDir& dir = folder.dir;
    for (const auto& [driver, name] :
         {std::pair{"GTiff", "image.tif"}, std::pair{"PNG", "image.png"},
          std::pair{"JPEG", "image.jpg"}, std::pair{"BMP", "image.bmp"},
          std::pair{"JP2OpenJPEG", "image.jp2"}}) {
        const std::string command = std::string("gdal_translate -q -outsize 64 48 -of ") + driver +
                                    " " + TELLURA_SAMPLE_TIFF + " " + dir.file(name);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    (void)dir.writeFile("image.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 64, 48));
    // The plug-in, and so tellura-host, shows Wavix and JPEG 2000 images only.
    const Route routes[] = {
        {"tellura-view, TIFF", TELLURA_VIEW_PROGRAM, "", "image.tif", "image.tfw"},
        {"tellura-view, PNG", TELLURA_VIEW_PROGRAM, "", "image.png", "image.pgw"},
        {"tellura-view, JPEG", TELLURA_VIEW_PROGRAM, "", "image.jpg", "image.jgw"},
        {"tellura-view, BMP", TELLURA_VIEW_PROGRAM, "", "image.bmp", "image.bpw"},
        {"tellura-view, JPEG 2000", TELLURA_VIEW_PROGRAM, "", "image.jp2", "image.j2w"},
        {"tellura-view, Wavix", TELLURA_VIEW_PROGRAM, "", "image.wx4", "image.w4w"},
        {"tellura-host ActiveX, JPEG 2000", TELLURA_HOST_PROGRAM, "--face activex --src",
         "image.jp2", "image.j2w"},
        {"tellura-host ActiveX, Wavix", TELLURA_HOST_PROGRAM, "--face activex --src", "image.wx4",
         "image.w4w"},
        {"tellura-host NPAPI, JPEG 2000", TELLURA_HOST_PROGRAM, "--face npapi --src", "image.jp2",
         "image.j2w"},
        {"tellura-host NPAPI, Wavix", TELLURA_HOST_PROGRAM, "--face npapi --src", "image.wx4",
         "image.w4w"},
    };
    const Text texts[] = {
        {"an empty file", "", false, false},
        {"two lines of text", "a world file\nof two lines\n", false, false},
        {"five numbers", "2.0\n0.0\n0.0\n-2.0\n500001.0\n", false, false},
        {"a file of zeros of almost 2 GiB", "", true, false},
        {"CRLF lines", "2.0\r\n0.0\r\n0.0\r\n-2.0\r\n500001.0\r\n5200001.0\r\n", false, true},
        {"blank lines and spaces", "\n 2.0\n\n\t0.0  \n0.0\n-2.0\n\n   500001.0\n5200001.0  \n\n",
         false, true},
        {"text after the sixth number", "2.0\n0.0\n0.0\n-2.0\n500001.0\n5200001.0 metres\njunk\n",
         false, true},
    };
    const std::string snapshot = dir.file("out.png");
    for (const Route& route : routes) {
        const std::string image = dir.file(route.image);
        const std::string world = dir.file(route.world);
        for (const Text& text : texts) {
            SCOPED_TRACE(std::string(route.name) + ", a world file of " + text.name);
            std::filesystem::remove(snapshot);
            std::ofstream(world, std::ios::binary) << text.text;
            if (text.huge) {
                ASSERT_EQ(::truncate(world.c_str(), (off_t(2) << 30) - 1), 0);
            }
            const HostRun run = runProgram(
                "timeout 120", std::string(route.program) + " " + route.options + " " + image +
                                   " --headless --snapshot " + snapshot + " --size 160x120");
            std::filesystem::remove(world);
            const std::string words = "its world file " + world +
                                      " is left out: it does not begin with the six numbers of a "
                                      "world file (status 50006)";
            EXPECT_EQ(run.exitCode, text.read ? 0 : 1) << run.printed;
            if (text.read) {
                EXPECT_EQ(run.printed.find("left out"), std::string::npos) << run.printed;
            } else {
                EXPECT_NE(run.printed.find(words), std::string::npos) << words << "\n"
                                                                      << run.printed;
            }
            // The image shows all the same.
            EXPECT_TRUE(std::filesystem::exists(snapshot)) << run.printed;
        }
    }
}

} // namespace
} // namespace Parvix
