/*
 * Implements the override data setters. Most of them store through keepCopy, which builds the new
 * copy before the slot lets its old value go and empties the slot when copying fails. The metadata
 * setter refills a database it already holds in place instead. The pixel-props setters rebuild the
 * dynamic range from the props.
 */
#include "image/stage/PXIOverrideData.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/stage/PXIImage.h"

namespace Parvix {

namespace {

// A copy of `value` into `slot` (null empties it); Status::NoMemory and an empty slot when the
// copy fails.
template <class T>
int keepCopy(std::unique_ptr<T>& slot, const T* value) {
    // Null clears the property and is not an error.
    if (!value) {
        slot.reset();
        return Status::Ok;
    }
    // Made before the old value goes.
    const int status = statusOfVoid([&] { slot = std::make_unique<T>(*value); });
    if (status != Status::Ok)
        slot.reset();
    return status;
}

} // namespace

int PXIOverrideMetadataData::setMetadata(const PXIMetadataDatabase* metadata) {
    if (m_metadata) {
        // Without this check, removeAll would empty the very database that merge then reads from.
        if (metadata == m_metadata.get())
            return Status::Ok;
        // The database is refilled in place rather than replaced, so a pointer taken from
        // metadata() stays on the live database; a failing merge's status is returned as is.
        m_metadata->removeAll();
        return metadata ? m_metadata->merge(*metadata) : Status::Ok;
    }
    return statusOfVoid([&] {
        m_metadata = metadata ? std::make_unique<PXIMetadataDatabase>(*metadata)
                              : std::make_unique<PXIMetadataDatabase>();
    });
}

int PXIOverridePixelLookupTablesData::setPixelLookupTable(const PXIPixelLookupTable* table) {
    return keepCopy(m_lookupTable, table);
}

int PXIOverrideGeoCoordData::setGeoCoordinates(const PXIGeoCoordinates& geo) {
    // Cleared before copying, so even a failed copy leaves the coordinates marked explicit.
    m_geoImplicit = false;
    return keepCopy(m_geoCoordinates, &geo);
}

int PXIOverrideGeoCoordData::setDefaultGeoCoordinates(const PXIImage& image) {
    // For an image 512 rows high this is (0, 511, 1, -1, 0, 0).
    const PXIGeoCoordinates grid(0, double(image.height()) - 1, 1.0, -1.0, 0, 0);
    const int status = keepCopy(m_geoCoordinates, &grid);
    m_geoImplicit = status == Status::Ok;
    return status;
}

int PXIOverrideBackgroundPixelData::setBackgroundPixel(const PXIPixel* pixel) {
    return keepCopy(m_backgroundPixel, pixel);
}

int PXIOverrideBackgroundPixelData::setNoDataPixel(const PXIPixel* pixel) {
    return keepCopy(m_noDataPixel, pixel);
}

int PXIOverridePixelPropsData::setPixelProps(const PXIPixel& pixel) {
    // On failure the props are empty and the old range is kept.
    if (const int status = keepCopy(m_pixelProps, &pixel))
        return status;
    return resetDynamicRange();
}

int PXIOverridePixelPropsData::resetDynamicRange() {
    if (!m_pixelProps) {
        m_minDynamicRange.reset();
        m_maxDynamicRange.reset();
        return Status::Ok;
    }
    // Each bound starts as a copy of the props, so it has their bands and sample types, and is
    // then set to the minimum or maximum of those types.
    if (const int status = keepCopy(m_minDynamicRange, m_pixelProps.get()))
        return status;
    m_minDynamicRange->setToMinimum();
    if (const int status = keepCopy(m_maxDynamicRange, m_pixelProps.get()))
        return status;
    m_maxDynamicRange->setToMaximum();
    return Status::Ok;
}

int PXIOverridePixelPropsData::setDynamicRange(const PXIPixel& minimum, const PXIPixel& maximum) {
    // Both copies are made first: the arguments may be this stage's own range pixels.
    std::unique_ptr<PXIPixel> min, max;
    // A failed minimum empties the stored minimum but keeps the old maximum; a failed maximum
    // still installs the new minimum and leaves the maximum empty.
    if (const int status = keepCopy(min, &minimum)) {
        m_minDynamicRange.reset();
        return status;
    }
    const int status = keepCopy(max, &maximum);
    m_minDynamicRange = std::move(min);
    m_maxDynamicRange = std::move(max);
    return status;
}

int PXIOverridePixelPropsData::setSampleBits(std::uint8_t bits) {
    if (bits == 0 || !m_pixelProps)
        return Status::Ok;
    for (std::uint16_t i = 0; i < m_pixelProps->numBands(); ++i)
        m_pixelProps->sample(i).setBits(bits);
    return Status::Ok;
}

} // namespace Parvix
