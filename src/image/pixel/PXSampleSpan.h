#pragma once

#include "image/pixel/PXSampleType.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Parvix {

class PXIPixel;

// The values a reader found among some of an image's samples (a reduced level, a subsample of
// its rows): their lowest and highest. NaN and the infinities have no place on a range and are
// left out, as is a no-data value, as GDAL's statistics leave them out.
class PXSampleSpan {
public:
    void take(double value) {
        if (!std::isfinite(value) || value == m_noData)
            return;
        if (value < m_low)
            m_low = value;
        if (value > m_high)
            m_high = value;
    }
    // A value that is taken as none; NaN (no value equals it) by default.
    void leaveOut(double noData) { m_noData = noData; }
    bool found() const { return m_low <= m_high; }
    double low() const { return m_low; }
    double high() const { return m_high; }
    // Both spans' values.
    void join(const PXSampleSpan& other);

private:
    double m_low = std::numeric_limits<double>::infinity();
    double m_high = -std::numeric_limits<double>::infinity();
    double m_noData = std::numeric_limits<double>::quiet_NaN();
};

// One span per band of `layout`, each leaving out its band's value of `noData` (may be null).
[[nodiscard]] std::vector<PXSampleSpan> bandSpans(const PXIPixel& layout, const PXIPixel* noData);

// The span of the bands that show: every band's but an alpha band's, which masks the others and
// is never stretched.
[[nodiscard]] PXSampleSpan shownSpan(const PXIPixel& layout,
                                     const std::vector<PXSampleSpan>& bands);

// Whether a claimed range holds any of the values the span found: false when it lies wholly
// below or wholly above them. Such a claim shows every sample as black or as white.
[[nodiscard]] bool claimHoldsSpan(double minimum, double maximum, const PXSampleSpan& span);

// Whether a claimed range (`minimum` and `maximum` pixels) holds the samples whose bands' spans
// are `bands`: claimFillsEveryBand leaves every band of it usable, and every band that shows
// holds some of its samples, where any were found.
[[nodiscard]] bool claimHoldsSamples(const PXIPixel& minimum, const PXIPixel& maximum,
                                     const std::vector<PXSampleSpan>& bands);

// The range that samples of `type` spanning `span` show over where their file claims none that
// holds them: the span itself. A span of one value (a flat image) shows that value black, as
// GDAL's scaling shows one, at the bottom of a range above it as wide as the value is far from
// zero (at least 1), so that the display's float offset keeps the value at its bottom (below,
// at the type's top). False when the span found nothing.
[[nodiscard]] bool ownSampleRange(PXSampleType type, const PXSampleSpan& span, double& minimum,
                                  double& maximum);

} // namespace Parvix
