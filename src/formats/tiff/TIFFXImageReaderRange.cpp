#include "formats/tiff/TIFFXImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXSampleSpan.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"

#include <algorithm>
#include <cstring>

namespace Parvix {
namespace {

// What the look at a float image's samples decodes at most, unpacked: every block of an image
// up to this size, a subsample of blocks spread over a larger one (one block at the least), as
// GDAL's approximate statistics look at part of an image.
constexpr std::uint64_t kSampledBytes = std::uint64_t(16) << 20;

} // namespace

int TIFFXImageReader::readOwnRange() {
    const PXIPixel& layout = *pixelProps();
    if (layout.sampleType() != PXSampleTypeFloat32 || m_palette != Palette::None || m_bits != 32 ||
        layout.numBands() != m_samplesPerPixel)
        return Status::Ok;
    std::vector<PXSampleSpan> spans;
    if (const int status = statusOfVoid([&] { spans = bandSpans(layout, noDataPixel()); }))
        return status;
    if (const int status = sampleBlocks(spans))
        return status;
    const PXIPixel* claimedMin = minDynamicRange();
    const PXIPixel* claimedMax = maxDynamicRange();
    if (m_rangeClaimed && claimedMin && claimedMax &&
        claimHoldsSamples(*claimedMin, *claimedMax, spans))
        return Status::Ok;
    double low = 0;
    double high = 0;
    if (!ownSampleRange(layout.sampleType(), shownSpan(layout, spans), low, high))
        return Status::Ok;
    return statusOf([&] {
        PXIPixel minimum(layout);
        PXIPixel maximum(layout);
        minimum.setAllValues(low);
        maximum.setAllValues(high);
        return setDynamicRange(minimum, maximum);
    });
}

int TIFFXImageReader::sampleBlocks(std::vector<PXSampleSpan>& spans) {
    if (width() == 0 || height() == 0)
        return Status::Ok;
    const std::uint64_t planes = m_interleaved ? 1 : m_samplesPerPixel;
    const std::uint64_t perPlane = std::uint64_t(m_blocksAcross) * m_blocksDown;
    const std::uint64_t fit = std::max<std::uint64_t>(1, kSampledBytes / (m_blockBytes * planes));
    std::uint64_t step = (perPlane + fit - 1) / fit;
    // Not down one column of blocks: a step of whole block rows moves one block across as well.
    if (step > 1 && step % m_blocksAcross == 0)
        ++step;
    if (const int status = decodeBegin(*pixelProps(), PXISceneRect()))
        return status;
    const std::size_t pixelStep = m_interleaved ? m_samplesPerPixel : 1;
    const std::size_t rowStride = std::size_t(m_blockWidth) * pixelStep;
    for (std::uint64_t block = step / 2; block < perPlane; block += step) {
        const auto row = std::uint32_t(block / m_blocksAcross);
        const auto column = std::uint32_t(block % m_blocksAcross);
        const std::uint32_t stored =
            m_tiled ? m_blockHeight : std::min(m_blockHeight, height() - row * m_blockHeight);
        const std::uint32_t rows = std::min(m_blockHeight, height() - row * m_blockHeight);
        const std::uint32_t columns = std::min(m_blockWidth, width() - column * m_blockWidth);
        for (std::uint64_t plane = 0; plane < planes; ++plane) {
            // A block that cannot be read is left out: the first view that needs it tells why.
            if (!m_stream->isOpened() || loadBlock(plane * perPlane + block, stored) != Status::Ok)
                continue;
            for (std::uint32_t y = 0; y < rows; ++y) {
                const std::uint8_t* in = m_current + std::size_t(y) * rowStride * sizeof(float);
                for (std::size_t x = 0; x < std::size_t(columns) * pixelStep; ++x) {
                    float value = 0;
                    std::memcpy(&value, in + x * sizeof value, sizeof value);
                    spans[m_interleaved ? x % pixelStep : plane].take(value);
                }
            }
        }
    }
    return decodeEnd();
}

} // namespace Parvix
