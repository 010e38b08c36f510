/*
 * Gathers per-band spans of sample values, merges the spans of the bands that show, tests a file's
 * claimed range against them and derives a range where no claim holds. bandSpans makes empty spans
 * that each leave out their band's no-data value; the other functions only read spans.
 */
#include "image/pixel/PXSampleSpan.h"

#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleTypeDispatch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Parvix {

// An empty span holds infinity and minus infinity, so joining it changes nothing; this span's
// no-data value is kept.
void PXSampleSpan::join(const PXSampleSpan& other) {
    m_low = std::min(m_low, other.m_low);
    m_high = std::max(m_high, other.m_high);
}

std::vector<PXSampleSpan> bandSpans(const PXIPixel& layout, const PXIPixel* noData) {
    std::vector<PXSampleSpan> spans(layout.numBands());
    // Bands past noData's own count keep the NaN default and leave nothing out.
    if (noData)
        for (std::uint16_t band = 0; band < spans.size() && band < noData->numBands(); ++band)
            spans[band].leaveOut(noData->sample(band).valueAsDouble());
    return spans;
}

PXSampleSpan shownSpan(const PXIPixel& layout, const std::vector<PXSampleSpan>& bands) {
    PXSampleSpan shown;
    // Without alpha the index equals bands.size(), which the loop never reaches, so every band
    // joins.
    const std::size_t alpha = layout.hasAlpha() ? std::size_t(layout.numBands()) - 1 : bands.size();
    for (std::size_t band = 0; band < bands.size(); ++band)
        if (band != alpha)
            shown.join(bands[band]);
    return shown;
}

bool claimHoldsSpan(double minimum, double maximum, const PXSampleSpan& span) {
    return span.found() && minimum <= span.high() && maximum >= span.low();
}

bool claimHoldsSamples(const PXIPixel& minimum, const PXIPixel& maximum,
                       const std::vector<PXSampleSpan>& bands) {
    if (!claimFillsEveryBand(minimum, maximum))
        return false;
    const std::size_t alpha =
        minimum.hasAlpha() ? std::size_t(minimum.numBands()) - 1 : bands.size();
    for (std::uint16_t band = 0;
         band < minimum.numBands() && band < maximum.numBands() && band < bands.size(); ++band) {
        double low = minimum.sample(band).valueAsDouble();
        double high = maximum.sample(band).valueAsDouble();
        // Alpha and bands with nothing found are skipped; low and high pass through
        // narrowClaimedRange before the overlap test, so the test sees whatever it leaves in them.
        if (band != alpha && bands[band].found() &&
            (!narrowClaimedRange(minimum.sample(band).sampleType(), low, high) ||
             !claimHoldsSpan(low, high, bands[band])))
            return false;
    }
    return true;
}

bool ownSampleRange(PXSampleType type, const PXSampleSpan& span, double& minimum, double& maximum) {
    if (!span.found())
        return false;
    minimum = span.low();
    maximum = span.high();
    if (minimum < maximum)
        return true;
    // A flat span of 500 in UInt16 gives width 500 and the range 500 to 1000; 65535 cannot rise,
    // so it becomes 0 to 65535; 0.25 in Float32 becomes 0.25 to 1.25.
    const double width = std::max(1.0, std::fabs(minimum));
    bool known = false;
    withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        known = true;
        // An integer type's width is whole, and a float's top is below its infinity.
        const double top = double(std::numeric_limits<T>::max());
        const double step = std::is_integral_v<T> ? std::floor(width) : width;
        if (maximum <= top - step) {
            maximum += step;
        } else {
            minimum -= step;
        }
    });
    // For a type outside 1 to 8 this is false, with minimum and maximum both still the span's one
    // value.
    return known;
}

} // namespace Parvix
