#pragma once

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"

namespace Parvix {

inline bool isKnownSampleType(PXSampleType type) {
    return sampleTypeBytes(type) != 0;
}

// The two ends of a dynamic range are read and written band by band in one layout:
// Status::OutOfRange when they differ in band count or in a band's type,
// Status::UnsupportedSampleSize for a type outside 1 to 8.
inline int checkRangeEnds(const PXIPixel& minimum, const PXIPixel& maximum) {
    if (maximum.numBands() != minimum.numBands())
        return Status::OutOfRange;
    for (std::uint16_t band = 0; band < minimum.numBands(); ++band) {
        const PXSampleType type = minimum.sample(band).sampleType();
        if (maximum.sample(band).sampleType() != type)
            return Status::OutOfRange;
        if (!isKnownSampleType(type))
            return Status::UnsupportedSampleSize;
    }
    return Status::Ok;
}

} // namespace Parvix
