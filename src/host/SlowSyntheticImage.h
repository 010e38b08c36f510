#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageReader.h"

#include <chrono>
#include <cstdint>

namespace Parvix::host {

// A large RGB image computed pixel by pixel at every level, each strip a little slow as a real
// decoder's would be, so that a viewer over it shows tiles arriving and sharpening.
class SlowSyntheticImage final : public PXIImageReader {
public:
    static StageRef<SlowSyntheticImage> create(std::uint32_t width, std::uint32_t height,
                                               std::chrono::microseconds stripDelay);

    const char* sourceName() const override { return "synthetic"; }
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override { return 0; }

private:
    SlowSyntheticImage(std::uint32_t width, std::uint32_t height,
                       std::chrono::microseconds stripDelay);

    std::chrono::microseconds m_stripDelay;
};

} // namespace Parvix::host
