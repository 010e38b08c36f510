#pragma once

#include "wavix/reader/WX3SingleImageReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Parvix {

// The image stage of one WX4 image of a container file. It decodes only the requested bands
// (with the colour companions the image's colour transform needs), straight into the caller's
// planes, and answers the image's per-band compression ratios.
class WX4SingleImageReader final : public WX3SingleImageReader {
public:
    // Null when memory runs out.
    static StageRef<WX4SingleImageReader> create();

    // BandCountsDiffer for a band the image does not have; else as the WX3 reader.
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

    // Per band, its uncompressed size over its coded bytes (0 for a band without coded bytes);
    // with `combineColour` the colour bands of a colour-transformed image share one ratio.
    [[nodiscard]] int perBandCompressionRatios(bool combineColour, std::vector<double>& ratios);

private:
    // The bands decoded for one request, in increasing order, and where each goes in the caller's
    // pixel: every position that names it, none for a companion decoded only for the others.
    struct BandMap {
        std::vector<std::uint16_t> bands;
        std::vector<std::vector<std::uint16_t>> positions;
    };

    WX4SingleImageReader() : WX3SingleImageReader(true) {}
    [[nodiscard]] int buildBandMap(const PXIPixel& requested, bool& mapped);

    bool m_mapped = false;
    BandMap m_map;
    std::vector<std::byte> m_scratch;
};

} // namespace Parvix
