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
