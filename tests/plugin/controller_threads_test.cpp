#include "PluginFixture.h"
#include "core/PXStatus.h"
#include "formats/OpenFileReader.h"
#include "formats/png/PNGImageReader.h"
#include "viewer/window/PXIHWNDControl.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

extern char** environ;

namespace Parvix {
namespace {

// A PNG of a smooth picture, large enough that its tiles take the workers a while.
std::string writePng(const fixtures::TempDir& dir) {
    const std::string path = dir.file("picture.png");
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1800, 1400), &cairo_surface_destroy);
    const std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()),
                                                          &cairo_destroy);
    const std::unique_ptr<cairo_pattern_t, void (*)(cairo_pattern_t*)> gradient(
        cairo_pattern_create_linear(0, 0, 1800, 1400), &cairo_pattern_destroy);
    cairo_pattern_add_color_stop_rgb(gradient.get(), 0, 0.1, 0.4, 0.9);
    cairo_pattern_add_color_stop_rgb(gradient.get(), 1, 0.9, 0.6, 0.1);
    cairo_set_source(cr.get(), gradient.get());
    cairo_paint(cr.get());
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), path.c_str()), CAIRO_STATUS_SUCCESS);
    return path;
}

std::set<std::string> environment() {
    std::set<std::string> entries;
    for (char** e = environ; *e; ++e)
        entries.insert(*e);
    return entries;
}

// Instances come and go on the UI thread while another instance's workers read a PNG through
// GDAL: the set-up of the georeferencing data runs once and leaves the environment alone, and
// each instance that goes joins its own workers.
TEST(ControllerThreads, InstancesComeAndGoWhileAnotherReadsThroughGdal) {
    test::PluginInstance reading({640, 480});
    ASSERT_EQ(reading.create(), Status::Ok);
    const std::set<std::string> before = environment();
    const PXFilePath path(writePng(reading.dir).c_str(), PXPathUtf8);
    // Each instance reads through a reader of its own, as each opens its own source.
    const auto open = [&] {
        StageRef<PXIImageStage> png;
        EXPECT_EQ(openFileReader<PNGImageReader>(path, png), Status::Ok);
        return png;
    };
    const StageRef<PXIImageStage> png = open();
    ASSERT_TRUE(png);
    ASSERT_EQ(reading.controller->showStage(*png), Status::Ok);
    for (int round = 0; round < 6; ++round) {
        reading.controller->navigateTo(0.1 + 0.15 * round, 0.5, round % 2 ? 1.0 : 0.5);
        reading.ui.pumpUntilIdle();
        test::PluginInstance other({200, 150}, false);
        ASSERT_EQ(other.create(), Status::Ok);
        const StageRef<PXIImageStage> own = open();
        ASSERT_TRUE(own);
        ASSERT_EQ(other.controller->showStage(*own), Status::Ok);
        other.ui.pumpUntilIdle();
    }
    reading.settle();
    EXPECT_EQ(environment(), before);
    EXPECT_TRUE(reading.controller->windowControl()->hasPicture());
}

} // namespace
} // namespace Parvix
