#pragma once

// Reading what a fuzzed reader opened: the top-left part of its image, small enough that every
// input runs quickly, at a strip height that splits blocks.
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"

#include <algorithm>
#include <cstdint>

namespace Parvix::fuzzing {

inline int readCorner(PXIImageStage& stage, std::uint32_t limit = 256) {
    const std::uint32_t width = std::min(stage.width(), limit);
    const std::uint32_t height = std::min(stage.height(), limit);
    if (width == 0 || height == 0 || !stage.pixelProps())
        return 0;
    PXIBandBuffer buffer(*stage.pixelProps(), width, height);
    (void)stage.setStripHeight(7);
    return stage.read(PXISceneRect(0, 0, width, height, 1.0), buffer);
}

} // namespace Parvix::fuzzing
