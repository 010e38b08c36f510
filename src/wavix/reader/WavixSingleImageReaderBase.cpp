/*
 * Gives one Wavix image's modification flags: those its metadata records, or UNKNOWN when none can
 * be read. SCALED is added when the scene's magnification differs from 1 but lies within the
 * reader's range.
 */
#include "wavix/reader/WavixSingleImageReaderBase.h"

#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXISceneRect.h"

namespace Parvix {

PXModificationFlags WavixSingleImageReaderBase::modifications(const PXISceneRect& scene) const {
    PXModificationFlags flags = PXModUnknown;
    if (m_metadata) {
        PXModificationFlags recorded = 0;
        if (PXIMetadataView(*m_metadata).modifications(recorded) == Status::Ok)
            flags = recorded;
    }
    const double m = scene.magnification();
    if (m != 1.0 && m >= minMagnification() && m <= maxMagnification())
        flags |= PXModScaled;
    return flags;
}

} // namespace Parvix
