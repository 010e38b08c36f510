/*
 * Masks image bands by an alpha band in two passes that share one flag vector. alphaBelowThreshold
 * scales an 8-bit threshold to the alpha band's sample type and writes one flag per pixel.
 * maskBand then copies a band from source to target, putting a no-data value wherever a flag is
 * set. Both passes pick their typed loop through withSampleType. The flags are written by the
 * source's size and read by the target's, so the two buffers must share width and height.
 */
#include "filters/alpha/PXAlphaMasking.h"

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace Parvix {

namespace {

// Walks every row and column in order with one running index, so `masked` must already hold width
// x height entries. A NaN alpha compares false and stays unmasked.
template <class A>
void flagRows(const PXIBandBuffer& source, std::uint16_t band, double threshold,
              std::vector<std::uint8_t>& masked) {
    std::size_t at = 0;
    for (std::uint32_t r = 0; r < source.height(); ++r) {
        const A* alpha = reinterpret_cast<const A*>(source.rowData(band, r));
        for (std::uint32_t c = 0; c < source.width(); ++c)
            masked[at++] = double(alpha[c]) < threshold ? 1 : 0;
    }
}

// Reads source pixels at the target's row and column, so the source must be at least as large as
// the target; `at` follows the same row-major order as flagRows.
template <class C>
void selectRows(const PXIBandBuffer& source, std::uint16_t sourceBand, PXIBandBuffer& target,
                std::uint16_t targetBand, const std::vector<std::uint8_t>& masked, C fill) {
    std::size_t at = 0;
    for (std::uint32_t r = 0; r < target.height(); ++r) {
        const C* from = reinterpret_cast<const C*>(source.rowData(sourceBand, r));
        C* to = reinterpret_cast<C*>(target.rowData(targetBand, r));
        for (std::uint32_t c = 0; c < target.width(); ++c, ++at)
            to[c] = masked[at] ? fill : from[c];
    }
}

} // namespace

double alphaThresholdFor(std::uint32_t type, int threshold) {
    double low = 0.0, high = 1.0;
    withSampleType(type, [&](auto* a) {
        using A = std::remove_pointer_t<decltype(a)>;
        // Integer types take their full range. For a signed 16-bit alpha, low is -32768 and each
        // step is 65535/255 = 257, so 127 becomes -32768 + 127*257 = -129. Other types keep 0..1.
        if constexpr (std::is_integral_v<A>) {
            low = double(std::numeric_limits<A>::min());
            high = double(std::numeric_limits<A>::max());
        }
    });
    // (high - low) / 255 is a whole number for every integer type, so integer thresholds stay
    // exact.
    return low + double(threshold) * ((high - low) / 255.0);
}

int alphaBelowThreshold(const PXIBandBuffer& source, std::uint16_t alphaBand, int threshold,
                        std::vector<std::uint8_t>& masked) {
    const PXSampleType type = source.pixelProps().sample(alphaBand).sampleType();
    // Cleared and sized before the type is checked, so an unknown type leaves every flag 0.
    masked.assign(std::size_t(source.width()) * source.height(), 0);
    const double scaled = alphaThresholdFor(type, threshold);
    const bool known = withSampleType(type, [&](auto* a) {
        flagRows<std::remove_pointer_t<decltype(a)>>(source, alphaBand, scaled, masked);
    });
    return known ? Status::Ok : Status::FilterUnsupportedSampleType;
}

int maskBand(const PXIBandBuffer& source, std::uint16_t sourceBand, PXIBandBuffer& target,
             std::uint16_t targetBand, const std::vector<std::uint8_t>& masked,
             const PXIPixel* noData) {
    const PXISample& layout = target.pixelProps().sample(targetBand);
    // The band's own no-data value, converted to its type, so a reordered request keeps each
    // band's value.
    PXISample fill(layout.bandIndex(), layout.channel(), layout.sampleType());
    // The no-data pixel is indexed by the target sample's own band index, not by targetBand.
    // Without that pixel, or without that band, fill keeps the value it was built with.
    if (noData && layout.bandIndex() < noData->numBands())
        fill.setValueFromDouble(noData->sample(layout.bandIndex()).valueAsDouble());
    const bool known = withSampleType(layout.sampleType(), [&](auto* c) {
        using C = std::remove_pointer_t<decltype(c)>;
        C value;
        // Takes the converted value out as raw bytes of the band's type.
        std::memcpy(&value, fill.valueData(), sizeof value);
        selectRows<C>(source, sourceBand, target, targetBand, masked, value);
    });
    return known ? Status::Ok : Status::FilterUnsupportedSampleType;
}

} // namespace Parvix
