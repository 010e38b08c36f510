#include "filters/range/PXRangeMapping.h"

#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace Parvix {

namespace {

// Integer targets work in float as the display path always has, so that a byte image looks the
// same whichever stage converts it; a float target keeps double precision and is not rounded.
// A slope beyond float (a range as narrow as samples near 1e-39 span) is kept in double, with its
// offset: in float it would be infinite. A NaN source sample has no place in the range: it becomes
// the target minimum.
template <class S, class T>
void mapRow(const S* source, T* target, std::uint32_t count, const PXBandRange& range) {
    if constexpr (std::is_integral_v<T>) {
        double slope = (range.d - range.c) / (range.b - range.a);
        double offset = range.c - range.a * slope;
        if (std::isfinite(float(slope))) {
            slope = double(float(slope));
            offset = double(float(range.c - range.a * slope));
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const float v = float(offset + slope * double(source[i]));
            double out = std::isnan(v) ? range.c : std::floor(double(v) + 0.5);
            out = std::clamp(out, range.c, range.d);
            target[i] = saturatingCast<T>(out);
        }
    } else {
        const double slope = (range.d - range.c) / (range.b - range.a);
        const double offset = range.c - range.a * slope;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double v = offset + slope * double(source[i]);
            target[i] = T(std::isnan(v) ? range.c : std::clamp(v, range.c, range.d));
        }
    }
}

template <class S, class T>
void mapPlane(const PXIBandBuffer& source, std::uint16_t sourceBand, PXIBandBuffer& target,
              std::uint16_t targetBand, const PXBandRange& range) {
    for (std::uint32_t r = 0; r < target.height(); ++r)
        mapRow(reinterpret_cast<const S*>(source.rowData(sourceBand, r)),
               reinterpret_cast<T*>(target.rowData(targetBand, r)), target.width(), range);
}

// Calls f with a null pointer of the C++ type of one of the five convertible sample types.
template <class F>
bool withRangeType(PXSampleType type, F&& f) {
    bool convertible = false;
    withSampleType(type, [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (sizeof(T) <= 2 || std::is_same_v<T, float>) {
            convertible = true;
            f(p);
        }
    });
    return convertible;
}

} // namespace

int mapBandRange(const PXIBandBuffer& source, std::uint16_t sourceBand, PXIBandBuffer& target,
                 std::uint16_t targetBand, const PXBandRange& range) {
    const PXSampleType sourceType = source.pixelProps().sample(sourceBand).sampleType();
    const PXSampleType targetType = target.pixelProps().sample(targetBand).sampleType();
    bool targetKnown = false;
    const bool sourceKnown = withRangeType(sourceType, [&](auto* s) {
        targetKnown = withRangeType(targetType, [&](auto* t) {
            using S = std::remove_pointer_t<decltype(s)>;
            using T = std::remove_pointer_t<decltype(t)>;
            mapPlane<S, T>(source, sourceBand, target, targetBand, range);
        });
    });
    return sourceKnown && targetKnown ? Status::Ok : Status::RangeUnsupportedSampleType;
}

int bandRangeOf(std::uint16_t bandIndex, const PXIPixel& sourceMin, const PXIPixel& sourceMax,
                const PXIPixel& targetMin, const PXIPixel& targetMax, PXBandRange& range) {
    if (bandIndex >= sourceMin.numBands() || bandIndex >= sourceMax.numBands() ||
        bandIndex >= targetMin.numBands() || bandIndex >= targetMax.numBands())
        return Status::BandCountsDiffer;
    range = {
        sourceMin.sample(bandIndex).valueAsDouble(), sourceMax.sample(bandIndex).valueAsDouble(),
        targetMin.sample(bandIndex).valueAsDouble(), targetMax.sample(bandIndex).valueAsDouble()};
    return Status::Ok;
}

int mapPixelRange(const PXIPixel& source, PXIPixel& target, const PXIPixel& sourceMin,
                  const PXIPixel& sourceMax, const PXIPixel& targetMin, const PXIPixel& targetMax) {
    if (source.numBands() < target.numBands())
        return Status::BandCountsDiffer;
    // One-pixel buffers over the samples' own value bytes.
    PXIPixel sourceCopy(source);
    std::vector<void*> sourcePlanes, targetPlanes;
    for (std::uint16_t i = 0; i < sourceCopy.numBands(); ++i)
        sourcePlanes.push_back(sourceCopy.sample(i).valueData());
    for (std::uint16_t i = 0; i < target.numBands(); ++i)
        targetPlanes.push_back(target.sample(i).valueData());
    const PXIBandBuffer from(sourceCopy, 1, 1, sourcePlanes.data());
    PXIBandBuffer to(target, 1, 1, targetPlanes.data());
    for (std::uint16_t i = 0; i < target.numBands(); ++i) {
        PXBandRange range;
        if (const int status = bandRangeOf(target.sample(i).bandIndex(), sourceMin, sourceMax,
                                           targetMin, targetMax, range))
            return status;
        if (const int status = mapBandRange(from, i, to, i, range))
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
