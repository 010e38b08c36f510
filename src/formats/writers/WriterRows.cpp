/*
 * Turns a strip's per-band rows into one pixel-interleaved row. Both functions find the pixel
 * stride the same way, as the sum of every band's sample size. A caller sizes the output buffer
 * with interleavedRowBytes, then fills it with interleaveRow one row at a time. Each band's
 * samples are copied to the band's own offset inside every pixel.
 */
#include "formats/writers/WriterRows.h"

#include "image/scene/PXIBandBuffer.h"

#include <cstring>

namespace Parvix {
namespace {

// A compile-time Size lets each memcpy be a fixed-size copy of one sample.
template <std::size_t Size>
void spreadBand(const std::uint8_t* source, std::uint32_t width, std::uint8_t* out,
                std::size_t pixelBytes) {
    for (std::uint32_t x = 0; x < width; ++x)
        std::memcpy(out + x * pixelBytes, source + std::size_t(x) * Size, Size);
}

} // namespace

std::uint64_t interleavedRowBytes(const PXIBandBuffer& strip) {
    std::uint64_t pixelBytes = 0;
    for (std::uint16_t band = 0; band < strip.bandCount(); ++band)
        pixelBytes += strip.sampleBytes(band);
    // Kept in 64 bits so a wide row cannot overflow. For example, three 1-byte bands at width 100
    // give 3 * 100 = 300 bytes.
    return pixelBytes * strip.width();
}

void interleaveRow(const PXIBandBuffer& strip, std::uint32_t row, std::uint8_t* out) {
    std::size_t pixelBytes = 0;
    for (std::uint16_t band = 0; band < strip.bandCount(); ++band)
        pixelBytes += strip.sampleBytes(band);
    // Band k starts after the samples of bands 0 to k-1. For example, bands of 2 and 4 bytes sit
    // at offsets 0 and 2 in a 6-byte pixel.
    std::size_t offset = 0;
    for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
        const std::uint8_t* source = strip.rowData(band, row);
        std::uint8_t* target = out + offset;
        const std::uint32_t size = strip.sampleBytes(band);
        switch (size) {
        case 1:
            spreadBand<1>(source, strip.width(), target, pixelBytes);
            break;
        case 2:
            spreadBand<2>(source, strip.width(), target, pixelBytes);
            break;
        case 4:
            spreadBand<4>(source, strip.width(), target, pixelBytes);
            break;
        case 8:
            spreadBand<8>(source, strip.width(), target, pixelBytes);
            break;
        // Sizes other than 1, 2, 4 or 8 are copied with a size known only at run time.
        default:
            for (std::uint32_t x = 0; x < strip.width(); ++x)
                std::memcpy(target + x * pixelBytes, source + std::size_t(x) * size, size);
            break;
        }
        offset += size;
    }
}

} // namespace Parvix
