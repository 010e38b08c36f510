/*
 * Composites a source band buffer over a destination one with the Porter-Duff over rule, limited
 * to the two buffers' common rectangle and, when a row-span mask is given, to the column spans it
 * selects. All scratch storage is allocated before any sample is written. For each selected pixel,
 * both alphas are normalised to 0..1 and the output alpha is mapped back to the sample range. Each
 * colour band is then blended according to whether each side is premultiplied. A side without an
 * alpha band reads a constant row of opaque samples, and the destination alpha is written back
 * only when that band exists.
 */
#include "image/composite/PXAlphaComposite.h"

#include "core/PXNoMemory.h"
#include "image/composite/PXSampleLimits.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXIRowSpanMask.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace Parvix {

namespace {

// One side's alpha: its last band, or a constant row standing in for a side without one.
template <class T>
struct AlphaSide {
    const T* row = nullptr;
    bool premultiplied = false;
    bool fromBand = false;
};

// Float samples are clamped to 0..1, and a NaN fails both tests and passes through unchanged.
// Integer samples are mapped linearly with no clamp: with minimum 0 and maximum 255, a value of 51
// gives 0.2.
template <class T>
float normalisedAlpha(T a, double minimum, double maximum) {
    if constexpr (PXSampleLimits<T>::isFloat) {
        // NaN stays NaN; only the nominal range is clamped.
        if (a < T(0))
            return 0.0f;
        if (a > T(1))
            return 1.0f;
        return static_cast<float>(a);
    } else {
        return static_cast<float>((double(a) - minimum) / (maximum - minimum));
    }
}

} // namespace

template <class T>
void compositeAlphaOver(PXIBandBuffer& destination, const PXIBandBuffer& source,
                        const PXIRowSpanMask* mask, double alphaMinimum, double alphaMaximum) {
    const std::uint32_t width = std::min(destination.width(), source.width());
    const std::uint32_t rows = std::min(destination.height(), source.height());
    // The band-count checks keep the later "bandCount() - 1" alpha index from being used on an
    // empty buffer.
    const bool sourceHasAlpha = source.pixelProps().hasAlpha() && source.bandCount() > 0;
    const bool destinationHasAlpha =
        destination.pixelProps().hasAlpha() && destination.bandCount() > 0;
    // Colour bands are counted on the destination, and the same band indices are read from the
    // source, so the two sides' colour bands pair by position.
    const std::uint16_t colourBands =
        static_cast<std::uint16_t>(destination.bandCount() - (destinationHasAlpha ? 1 : 0));

    // Every temporary is made before the first sample is written.
    const T opaque = PXSampleLimits<T>::store(alphaMaximum);
    std::vector<T> opaqueRow;
    std::vector<const T*> sourceRows;
    std::vector<T*> destinationRows;
    std::vector<PXColumnSpan> fullRow;
    throwingNoMemory([&] {
        // The opaque row stands in for whichever alpha band is missing, so it is only filled when
        // one side lacks alpha.
        if (!sourceHasAlpha || !destinationHasAlpha)
            opaqueRow.assign(width, opaque);
        sourceRows.resize(colourBands);
        destinationRows.resize(colourBands);
        // Without a mask, each row gets one span covering every column; with a width of zero, no
        // span is made and no pixel is touched.
        if (!mask && width > 0)
            fullRow.push_back({0, std::int32_t(width - 1)});
    });

    // Rows beyond the mask's own row count are never composited.
    const std::uint32_t maskRows = mask ? mask->rowCount() : rows;
    const std::uint32_t lastRow = std::min(rows, maskRows);
    const bool sourcePremultiplied =
        sourceHasAlpha && (source.pixelProps().colorScheme() & PXColorSchemePremultipliedBit);
    // A destination without alpha counts as premultiplied: its colour is neither weighted by its
    // (opaque) alpha nor divided by it.
    const bool destinationPremultiplied =
        !destinationHasAlpha ||
        (destination.pixelProps().colorScheme() & PXColorSchemePremultipliedBit);
    const std::uint16_t sourceAlphaBand = static_cast<std::uint16_t>(source.bandCount() - 1);
    const std::uint16_t destinationAlphaBand =
        static_cast<std::uint16_t>(destination.bandCount() - 1);

    for (std::uint32_t r = 0; r < lastRow; ++r) {
        std::span<const PXColumnSpan> spans;
        if (mask) {
            const PXIRowSpans* row = mask->row(r);
            // An absent mask row selects nothing in that row.
            if (!row)
                continue;
            spans = std::span<const PXColumnSpan>(row->firstSpanFrom(0), row->end());
        } else {
            spans = fullRow;
        }
        const T* sourceAlpha = sourceHasAlpha
                                   ? reinterpret_cast<const T*>(source.rowData(sourceAlphaBand, r))
                                   : opaqueRow.data();
        T* destinationAlpha =
            destinationHasAlpha ? reinterpret_cast<T*>(destination.rowData(destinationAlphaBand, r))
                                : nullptr;
        // Reads go through destinationAlphaIn, so a missing destination alpha reads as opaque,
        // while destinationAlpha stays null to suppress the write-back.
        const T* destinationAlphaIn = destinationAlpha ? destinationAlpha : opaqueRow.data();
        for (std::uint16_t b = 0; b < colourBands; ++b) {
            sourceRows[b] = reinterpret_cast<const T*>(source.rowData(b, r));
            destinationRows[b] = reinterpret_cast<T*>(destination.rowData(b, r));
        }
        for (const PXColumnSpan& span : spans) {
            // Spans are clipped to 0..width-1 in 64-bit arithmetic; with width 0, last is -1 and
            // the loop does not run.
            const std::int64_t first = std::max<std::int64_t>(span.first, 0);
            const std::int64_t last = std::min<std::int64_t>(span.last, std::int64_t(width) - 1);
            for (std::int64_t c = first; c <= last; ++c) {
                const float as = normalisedAlpha<T>(sourceAlpha[c], alphaMinimum, alphaMaximum);
                const float ad =
                    normalisedAlpha<T>(destinationAlphaIn[c], alphaMinimum, alphaMaximum);
                const float k = 1.0f - as;
                // Example with float samples in 0..1: as 0.25 and ad 0.5 give k = 0.75 and ao =
                // 0.25 + 0.5 × 0.75 = 0.625, so n is 0.625.
                const float ao = as + ad * k;
                // A fully opaque result takes alphaMaximum directly instead of going through the
                // blend.
                const double n =
                    ao == 1.0f ? alphaMaximum
                               : (1.0 - double(ao)) * alphaMinimum + double(ao) * alphaMaximum;
                const T stored = PXSampleLimits<T>::store(n);
                // Compared in double against the type's own limits, so signed types clamp at
                // their negative minimum rather than at zero.
                const double ceiling = double(stored);
                for (std::uint16_t b = 0; b < colourBands; ++b) {
                    // Continuing the example with straight colour on both sides, destination 0.8
                    // and source 0.4: the destination term is 0.8 × 0.75 × 0.5 = 0.3 and the
                    // source term is 0.25 × 0.4 = 0.1, so v is 0.4.
                    double v = double(destinationRows[b][c]) * double(k);
                    if (!destinationPremultiplied)
                        v *= double(ad);
                    v += sourcePremultiplied ? double(sourceRows[b][c])
                                             : double(as) * double(sourceRows[b][c]);
                    T out;
                    // The blended value is held between alphaMinimum and the output alpha just
                    // stored, so a colour never exceeds its own alpha before any division.
                    if (v < alphaMinimum)
                        out = PXSampleLimits<T>::store(alphaMinimum);
                    else if (v > ceiling)
                        out = stored;
                    else
                        out = PXSampleLimits<T>::store(v);
                    // A straight destination has its colour divided back by the output alpha: 0.4
                    // / 0.625 = 0.64 in the example. At or below 0.00392 the value is kept as
                    // blended, with no division.
                    if (!destinationPremultiplied && ao > 0.00392f)
                        out = PXSampleLimits<T>::store(double(out) / double(ao));
                    destinationRows[b][c] = out;
                }
                if (destinationAlpha)
                    destinationAlpha[c] = stored;
            }
        }
    }
}

// The template is defined only in this file, so these eight instantiations are the sample types
// callers can link against.
template void compositeAlphaOver<std::uint8_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                               const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<std::int8_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                              const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<std::uint16_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                                const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<std::int16_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                               const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<std::uint32_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                                const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<std::int32_t>(PXIBandBuffer&, const PXIBandBuffer&,
                                               const PXIRowSpanMask*, double, double);
template void compositeAlphaOver<float>(PXIBandBuffer&, const PXIBandBuffer&, const PXIRowSpanMask*,
                                        double, double);
template void compositeAlphaOver<double>(PXIBandBuffer&, const PXIBandBuffer&,
                                         const PXIRowSpanMask*, double, double);

} // namespace Parvix
