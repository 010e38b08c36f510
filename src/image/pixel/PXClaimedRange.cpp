#include "image/pixel/PXClaimedRange.h"

#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleTypeDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace Parvix {

namespace {

// The most levels an integer target of the dynamic range filter has (16 bits): it spreads a float
// range over them through a slope it holds as a float, and in double only where float cannot
// hold it (a claim that narrow is refused all the same).
constexpr double kWidestTargetLevels = 65535.0;

// narrowClaimedRange, and with `slopeMatters` false displayCanSpread.
bool narrowRange(PXSampleType type, double& minimum, double& maximum, bool slopeMatters) {
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return false;
    bool usable = false;
    const bool known = withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        // A float's lowest value is the negative of its largest.
        const double lowest = double(std::numeric_limits<T>::lowest());
        const double highest = double(std::numeric_limits<T>::max());
        const double low = std::max(minimum, lowest);
        const double high = std::min(maximum, highest);
        if constexpr (std::is_integral_v<T>)
            usable = std::ceil(low) < std::floor(high);
        else
            // An infinite end stored as a sample of the type (libtiff's sample value tags, say)
            // becomes the type's largest magnitude: that counts as infinite too. The ends are
            // compared as the type holds them, and a range too narrow for a float slope onto
            // the display's levels (below some 2e-34) would show every sample as one value.
            usable = low < high && low > lowest && high < highest && T(low) < T(high) &&
                     (!slopeMatters || std::isfinite(float(kWidestTargetLevels / (high - low))));
        if (usable) {
            minimum = low;
            maximum = high;
        }
    });
    return known && usable;
}

template <class Rule>
bool everyBand(const PXIPixel& minimum, const PXIPixel& maximum, Rule&& rule) {
    for (std::uint16_t band = 0; band < minimum.numBands() && band < maximum.numBands(); ++band) {
        double low = minimum.sample(band).valueAsDouble();
        double high = maximum.sample(band).valueAsDouble();
        if (!rule(minimum.sample(band).sampleType(), low, high))
            return false;
    }
    return true;
}

} // namespace

bool narrowClaimedRange(PXSampleType type, double& minimum, double& maximum) {
    return narrowRange(type, minimum, maximum, true);
}

bool displayCanSpread(PXSampleType type, double& minimum, double& maximum) {
    return narrowRange(type, minimum, maximum, false);
}

bool claimFillsEveryBand(const PXIPixel& minimum, const PXIPixel& maximum) {
    return everyBand(minimum, maximum, narrowClaimedRange);
}

bool displaySpreadsEveryBand(const PXIPixel& minimum, const PXIPixel& maximum) {
    return everyBand(minimum, maximum, displayCanSpread);
}

bool sampleDepthRange(PXSampleType type, std::uint32_t bits, double& minimum, double& maximum) {
    bool narrower = false;
    withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_integral_v<T>) {
            if (bits == 0 || bits >= 8 * sizeof(T))
                return;
            narrower = true;
            const double values = std::ldexp(1.0, int(bits));
            minimum = std::is_signed_v<T> ? -values / 2 : 0.0;
            maximum = minimum + values - 1;
        }
    });
    return narrower;
}

bool depthOrClaimedRange(const PXIPixel& layout, bool claimed, PXIPixel& minimum,
                         PXIPixel& maximum) {
    PXIPixel low(layout), high(layout);
    bool narrower = false;
    for (std::uint16_t band = 0; band < layout.numBands(); ++band) {
        const PXISample& sample = layout.sample(band);
        double lo = 0, hi = 0;
        if (sampleDepthRange(sample.sampleType(), sample.bits(), lo, hi)) {
            narrower = true;
            low.sample(band).setValueFromDouble(lo);
            high.sample(band).setValueFromDouble(hi);
        } else {
            low.sample(band).setToMinimum();
            high.sample(band).setToMaximum();
        }
    }
    if (!narrower)
        return claimed;
    if (claimed && minimum.numBands() == layout.numBands() &&
        maximum.numBands() == layout.numBands()) {
        // A claim beyond the depth holds no sample there: only its part within counts.
        PXIPixel lowClaim(minimum), highClaim(maximum);
        for (std::uint16_t band = 0; band < layout.numBands(); ++band) {
            const double lo = low.sample(band).valueAsDouble();
            const double hi = high.sample(band).valueAsDouble();
            for (PXISample* end : {&lowClaim.sample(band), &highClaim.sample(band)})
                if (const double v = end->valueAsDouble(); v < lo || v > hi)
                    end->setValueFromDouble(v < lo ? lo : hi);
        }
        if (claimFillsEveryBand(lowClaim, highClaim)) {
            minimum = lowClaim;
            maximum = highClaim;
            return true;
        }
    }
    minimum = low;
    maximum = high;
    return true;
}

bool sampleTypeHolds(PXSampleType type, double value) {
    bool holds = false;
    const bool known = withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        const bool within = value >= double(std::numeric_limits<T>::lowest()) &&
                            value <= double(std::numeric_limits<T>::max());
        if constexpr (std::is_integral_v<T>)
            holds = within && value == std::trunc(value);
        else
            holds = within || std::isnan(value) || std::isinf(value);
    });
    return known && holds;
}

} // namespace Parvix
