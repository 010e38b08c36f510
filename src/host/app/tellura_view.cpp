// tellura-view: shows a raster file, or a large slow synthetic image, in a window with an
// overview; or, headless, renders it once its tiles are in and writes the picture as a PNG.

#include "core/PXStatus.h"
#include "host/ImageFileOpener.h"
#include "host/SlowSyntheticImage.h"
#include "host/ViewerOptions.h"
#include "host/ViewerSession.h"
#include "platform/ui/Ui.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace Parvix;

constexpr const char* kUsage =
    "usage: tellura-view [FILE] [--synthetic WxH] [--headless --snapshot OUT.png --size WxH]\n";

int openImage(const host::ViewerOptions& options, StageRef<PXIImageStage>& image) {
    if (!options.synthetic)
        return host::openImageFile(options.file, image);
    image = StageRef<PXIImageStage>(
        host::SlowSyntheticImage::create(std::uint32_t(options.synthetic->width),
                                         std::uint32_t(options.synthetic->height),
                                         std::chrono::milliseconds(3))
            .get());
    return Status::Ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = host::parseViewerOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "tellura-view: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    StageRef<PXIImageStage> image;
    if (const int status = openImage(*options, image); status != Status::Ok) {
        std::fprintf(stderr, "tellura-view: cannot open %s (status %d)\n", options->file.c_str(),
                     status);
        return 1;
    }
    const auto ui = platform::ui::makeUi(options->headless ? platform::ui::UiChoice::Headless
                                                           : platform::ui::UiChoice::Auto);
    if (!options->headless && ui->headless()) {
        std::fprintf(stderr, "tellura-view: no display; use --headless --snapshot OUT.png\n");
        return 1;
    }
    int result = 0;
    {
        host::ViewerSession session(*ui, options->size);
        if (const int status = session.show(*image); status != Status::Ok) {
            std::fprintf(stderr, "tellura-view: cannot show the image (status %d)\n", status);
            return 1;
        }
        if (options->headless) {
            if (!session.settle(std::chrono::minutes(2)))
                std::fprintf(stderr, "tellura-view: tiles still loading; writing what is in\n");
            if (session.writeSnapshot(options->snapshot)) {
                std::printf("%s\n", options->snapshot.c_str());
            } else {
                std::fprintf(stderr, "tellura-view: cannot write %s\n", options->snapshot.c_str());
                result = 1;
            }
        } else {
            session.run();
        }
    }
    return result;
}
