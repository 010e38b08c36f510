/*
 * Narrows a WX4 decode to the requested bands. decodeBegin builds a band map. If the request is
 * already in strictly increasing band order and needs no colour companions, the tool decodes
 * straight into the caller's pixel. Otherwise decodeStrip decodes the mapped bands into a window
 * whose planes point into the caller's strip or into a shared scratch buffer, then copies the
 * repeated bands. decodeEnd drops the map and the scratch buffer, and perBandCompressionRatios
 * divides each band's uncompressed size by its coded bytes.
 */
#include "wavix/reader/WX4SingleImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "wavix/decode/WX3FileSimpleDecoderTool.h"
#include "wavix/wx3/WX3Codes.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageInfo.h"

#include <algorithm>
#include <new>

namespace Parvix {

namespace {

// The colour transform needs all three colour bands for each of them.
constexpr std::uint16_t ColourBands = 3;

// P2 values whose colour transform mixes bands 0, 1 and 2.
bool mixesColourBands(std::uint8_t p2) {
    return p2 == 4 || p2 == 7 || p2 == 10 || p2 == 13;
}

} // namespace

StageRef<WX4SingleImageReader> WX4SingleImageReader::create() {
    return adoptNew(new (std::nothrow) WX4SingleImageReader, StripRows);
}

// For example, bands {2, 0} on a colour-transformed 4-band image mark bands 0 and 2. Only two
// colour bands are marked, so band 1 is added as a companion. The result is bands {0, 1, 2} with
// positions {1}, {}, {0}.
int WX4SingleImageReader::buildBandMap(const PXIPixel& requested, bool& mapped) {
    const WX3ImageInfo& info = imageInfo();
    mapped = false;
    // Refused before any per-band table is sized by it.
    if (const int status = checkBandSelection(requested, *pixelProps()))
        return status;
    std::vector<bool> wanted(info.bandCount, false);
    bool increasing = true;
    for (std::uint16_t i = 0; i < requested.numBands(); ++i) {
        const std::uint16_t band = requested.sample(i).bandIndex();
        // A repeated band, as in {1, 1}, also breaks increasing order, so it is mapped and later
        // copied.
        if (i > 0 && band <= requested.sample(i - 1).bandIndex())
            increasing = false;
        wanted[band] = true;
    }
    bool companions = false;
    if (info.bandCount >= ColourBands && mixesColourBands(info.p2)) {
        const auto colour = std::count(wanted.begin(), wanted.begin() + ColourBands, true);
        // When none or all three colour bands are asked for, nothing is added.
        if (colour == 1 || colour == 2) {
            std::fill(wanted.begin(), wanted.begin() + ColourBands, true);
            companions = true;
        }
    }
    // No map is needed: the tool decodes the request as it is, and `mapped` stays false.
    if (!companions && increasing)
        return Status::Ok;
    m_map = {};
    for (std::uint16_t band = 0; band < info.bandCount; ++band) {
        if (!wanted[band])
            continue;
        m_map.bands.push_back(band);
        std::vector<std::uint16_t>& positions = m_map.positions.emplace_back();
        for (std::uint16_t i = 0; i < requested.numBands(); ++i) {
            if (requested.sample(i).bandIndex() == band)
                positions.push_back(i);
        }
    }
    mapped = true;
    return Status::Ok;
}

int WX4SingleImageReader::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // The plane source and tool are made at the first decode. The previous decode's map is cleared
    // first, so a failed build leaves the unmapped path.
    if (const int status = createPlaneSource())
        return status;
    if (const int status = decoderTool()->setStripHeight(stripHeight()))
        return status;
    m_mapped = false;
    m_map = {};
    bool mapped = false;
    if (const int status = statusOf([&] { return buildBandMap(requested, mapped); }))
        return status;
    m_mapped = mapped;
    if (!m_mapped)
        return decoderTool()->decodeBegin(requested, scene);
    return statusOf([&] {
        // The tool is given a pixel of the mapped bands only, in increasing order.
        const PXIPixel decoded(*pixelProps(), m_map.bands.data(),
                               static_cast<std::uint16_t>(m_map.bands.size()));
        return decoderTool()->decodeBegin(decoded, scene);
    });
}

int WX4SingleImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!decoderTool())
        return Status::WX3BadState;
    if (!m_mapped)
        return decoderTool()->decodeStrip(strip, stripScene);
    return statusOf([&] {
        const PXIPixel decoded(*pixelProps(), m_map.bands.data(),
                               static_cast<std::uint16_t>(m_map.bands.size()));
        std::vector<void*> planes;
        // Each mapped band decodes into the first caller position that names it; the later
        // positions get copies once the strip is decoded.
        for (std::size_t i = 0; i < m_map.bands.size(); ++i) {
            if (!m_map.positions[i].empty()) {
                planes.push_back(strip.bandData(m_map.positions[i].front()));
                continue;
            }
            // Companions share one plane nobody reads: they are only inputs of the transform.
            const std::size_t bytes =
                std::size_t(decoded.maxSampleBytes()) * strip.rowStride() * strip.height();
            if (m_scratch.size() < bytes)
                m_scratch.resize(bytes);
            planes.push_back(m_scratch.data());
        }
        PXIBandBuffer window(decoded, strip.width(), strip.height(), planes.data(),
                             strip.rowStride());
        if (const int status = decoderTool()->decodeStrip(window, stripScene))
            return status;
        // For example, a request {1, 1} decodes band 1 into position 0 and then copies position 0
        // into position 1.
        for (const std::vector<std::uint16_t>& positions : m_map.positions) {
            for (std::size_t k = 1; k < positions.size(); ++k) {
                if (const int status = strip.copyBand(positions[k], strip, positions.front()))
                    return status;
            }
        }
        return Status::Ok;
    });
}

int WX4SingleImageReader::decodeEnd() {
    m_mapped = false;
    m_map = {};
    m_scratch = {};
    return WX3SingleImageReader::decodeEnd();
}

int WX4SingleImageReader::perBandCompressionRatios(bool combineColour,
                                                   std::vector<double>& ratios) {
    if (const int status = createPlaneSource())
        return status;
    std::vector<std::uint64_t> sums;
    if (const int status = planeSource()->countComponentSizes(sums))
        return status;
    const WX3ImageInfo& info = imageInfo();
    // One band's uncompressed size. For example, 2 bytes per sample on a 100 by 50 image gives
    // 10000 bytes, and 2500 coded bytes give a ratio of 4. Bands beyond the count of sums stay 0.
    const double bandBytes =
        double(wxSampleCodeBytes(info.sampleCode)) * double(width()) * double(height());
    const auto ratio = [](double uncompressed, std::uint64_t compressed) {
        return compressed == 0 ? 0.0 : uncompressed / double(compressed);
    };
    return statusOfVoid([&] {
        ratios.assign(info.bandCount, 0.0);
        for (std::size_t b = 0; b < sums.size() && b < ratios.size(); ++b)
            ratios[b] = ratio(bandBytes, sums[b]);
        // The colour bands share one ratio: three bands' uncompressed size over their total coded
        // bytes. A p2 of 1 keeps separate ratios.
        if (combineColour && info.bandCount > 2 && info.p2 != 1) {
            const std::uint64_t colour = sums[0] + sums[1] + sums[2];
            std::fill(ratios.begin(), ratios.begin() + ColourBands,
                      ratio(ColourBands * bandBytes, colour));
        }
    });
}

} // namespace Parvix
