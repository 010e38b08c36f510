// Opens a Wavix file from hostile bytes through the stage manager, as the viewer does, makes the
// reader of every listed image and of the contents image, and decodes a small scene of each at
// full resolution and at the coarsest level: every step must answer a status, and nothing may
// hang, leak or read out of bounds.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"
#include "wavix/reader/WavixImageStageManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace Parvix;

namespace {

using fuzzing::require;

// Enough images to reach a contents entry and a mosaic's second image, few enough to stay fast.
constexpr std::uint32_t MostImages = 4;
constexpr std::uint32_t SceneSide = 48;
// The most bytes a scene's buffer may take: a header may claim 65 535 bands, and 48 x 48 pixels
// of them would be 600 MB of buffer before a coefficient is read. Such scenes are narrower.
constexpr std::uint64_t SceneBytes = std::uint64_t(4) << 20;

void readCorner(PXIImageStage& stage, double m) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (stage.dimensionsAtMagnification(m, width, height) != Status::Ok || !stage.pixelProps())
        return;
    const std::uint64_t pixelBytes =
        std::max<std::uint32_t>(1, stage.pixelProps()->bytesPerPixel());
    const auto side = std::uint32_t(std::clamp<double>(
        std::floor(std::sqrt(double(SceneBytes / pixelBytes))), 1.0, double(SceneSide)));
    width = std::min(width, side);
    height = std::min(height, side);
    if (width == 0 || height == 0)
        return;
    PXIBandBuffer buffer(*stage.pixelProps(), width, height);
    (void)stage.setStripHeight(7);
    (void)stage.read(PXISceneRect(0, 0, width, height, m), buffer);
}

void decode(PXIImageStage* created) {
    const StageRef<PXIImageStage> stage = StageRef<PXIImageStage>::adopt(created);
    if (!stage)
        return;
    readCorner(*stage, 1.0);
    readCorner(*stage, stage->minMagnification());
}

void walk(PXIOStreamInf* stream) {
    if (!stream)
        return;
    StageRef<WavixImageStageManager> manager = WavixImageStageManager::create();
    require(static_cast<bool>(manager));
    if (manager->openStream(stream, 1, 3) != Status::Ok)
        return;
    for (std::uint32_t i = 0; i < std::min(manager->entryCount(), MostImages); ++i) {
        PXIImageStage* created = nullptr;
        if (manager->createStage(i, created) == Status::Ok)
            decode(created);
        else
            require(created == nullptr);
    }
    PXIImageStage* contents = nullptr;
    if (manager->createContentsStage(contents) == Status::Ok)
        decode(contents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk(fuzzing::memoryStreamOf(data, size).get());
    // Through a window whose stream claims more than it holds: what a file's own records claim
    // is checked against where the stream really ends.
    walk(fuzzing::overlongWindowOf(data, size).get());
    return 0;
}
