/*
 * Supplies the default behaviour of the older image interface. Each row form throws its own
 * status, addMetadata adds nothing, and setDynamicRange allocates the two bounds once and reuses
 * them on later calls.
 */
#include "formats/oldimage/Image.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

namespace Parvix {

void Image::readRowsFloat(const ImageRect&, float*) {
    throw PXUtilException(Status::OldImageNoFloatRows);
}

void Image::readRows16(const ImageRect&, std::uint16_t*) {
    throw PXUtilException(Status::OldImageNo16BitRows);
}

void Image::readRows8(const ImageRect&, std::uint8_t*) {
    throw PXUtilException(Status::OldImageNo8BitRows);
}

int Image::addMetadata(PXIMetadataDatabase&) {
    return Status::Ok;
}

void Image::setDynamicRange(double minimum, double maximum) {
    // Both allocations happen before any value is written. If one throws, the stored range and its
    // flag are left unchanged.
    throwingNoMemory([&] {
        if (!m_minimum)
            m_minimum = std::make_unique<double>();
        if (!m_maximum)
            m_maximum = std::make_unique<double>();
    });
    *m_minimum = minimum;
    *m_maximum = maximum;
    m_hasDynamicRange = true;
}

} // namespace Parvix
