#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/composite/PXAlphaComposite.h"
#include "image/composite/PXSampleLimits.h"
#include "image/pixel/PXSampleTypeDispatch.h"
#include "image/scene/PXIBandBuffer.h"

#include <algorithm>

namespace Parvix {

int PXIBandBuffer::compositeMasked(const PXIRowSpanMask* mask, const PXIBandBuffer& source,
                                   bool alphaCompositing) {
    const PXIPixel& from = source.pixelProps();
    if (const int status = m_pixelProps.checkCompatibleIgnoringAlpha(from))
        return status;
    if (!alphaCompositing || (!from.hasAlpha() && !m_pixelProps.hasAlpha())) {
        // A one-sided alpha band is not copied: the colour bands pair up, and a destination
        // alpha band keeps its values.
        std::uint16_t bands = std::min(bandCount(), source.bandCount());
        if (from.hasAlpha() != m_pixelProps.hasAlpha())
            bands = std::min(m_pixelProps.numBandsWithoutAlpha(), from.numBandsWithoutAlpha());
        for (std::uint16_t i = 0; i < bands; ++i) {
            if (const int status = copyBandMasked(i, source, i, mask))
                return status;
        }
        return Status::Ok;
    }
    const PXSampleType type = from.sampleType();
    // The compositor reads every band of both buffers at the source's sample size; an alpha
    // band of another type would be read past its plane.
    if (m_pixelProps.sampleType() != type)
        return Status::UnsupportedSampleSize;
    int status = Status::UnsupportedSampleSize;
    withSampleType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        status = statusOfVoid([&] {
            compositeAlphaOver<T>(*this, source, mask, PXSampleLimits<T>::minimum,
                                  PXSampleLimits<T>::maximum);
        });
    });
    return status;
}

} // namespace Parvix
