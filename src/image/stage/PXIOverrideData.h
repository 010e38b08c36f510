#pragma once

#include <atomic>

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXIPixelLookupTable.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIImage;
class PXIInterruptDelegate;
class PXIProgressCallback;

// The data of the property mixins: each holds one group of stage properties. Stages call these
// non-virtual setters on their own data while they set themselves up; the mixins' virtual
// setters call them too. Every property is a copy the stage owns. A setter copies before it lets
// the old value go, so handing a stage its own value back is safe; when the copy cannot be made
// the answer is Status::NoMemory and the property is left empty.

class PXIOverrideMetadataData {
public:
    // Empties the held database and merges the given one in (or makes a new one, a copy or
    // empty); Status::NoMemory without memory.
    [[nodiscard]] int setMetadata(const PXIMetadataDatabase* metadata);

protected:
    std::unique_ptr<PXIMetadataDatabase> m_metadata;
};

class PXIOverridePixelLookupTablesData {
public:
    [[nodiscard]] int setPixelLookupTable(const PXIPixelLookupTable* table);

protected:
    std::unique_ptr<PXIPixelLookupTable> m_lookupTable;
};

class PXIOverrideDelegatesData {
protected:
    // Set by the thread that drives a read (a viewer's window thread clears its output's on every
    // paint, which reaches the pixel cache through the filters that forward them) while the
    // cache's workers ask them: atomic.
    std::atomic<PXIProgressCallback*> m_progressDelegate{nullptr};
    std::atomic<PXIInterruptDelegate*> m_interruptDelegate{nullptr};
};

class PXIOverrideStripHeightData {
protected:
    int m_stripHeight = 16;
};

class PXIOverrideIsSelectiveData {
public:
    void setIsSelective(bool selective) { m_isSelective = selective; }

protected:
    bool m_isSelective = true;
};

class PXIOverrideMagnificationData {
public:
    int setMagnificationRange(double minimum, double maximum) {
        m_minMagnification = minimum;
        m_maxMagnification = maximum;
        return Status::Ok;
    }

protected:
    double m_minMagnification = 1.0;
    double m_maxMagnification = 1.0;
};

class PXIOverrideGeoCoordData {
public:
    // Keeps a copy and marks the coordinates explicit.
    [[nodiscard]] int setGeoCoordinates(const PXIGeoCoordinates& geo);
    // (0, height - 1, 1, -1, 0, 0): a pixel grid whose y axis points up from the lower-left
    // corner; marked implicit.
    [[nodiscard]] int setDefaultGeoCoordinates(const PXIImage& image);

protected:
    std::unique_ptr<PXIGeoCoordinates> m_geoCoordinates;
    bool m_geoImplicit = false;
};

class PXIOverrideBackgroundPixelData {
public:
    [[nodiscard]] int setBackgroundPixel(const PXIPixel* pixel);
    [[nodiscard]] int setNoDataPixel(const PXIPixel* pixel);

protected:
    std::unique_ptr<PXIPixel> m_backgroundPixel;
    std::unique_ptr<PXIPixel> m_noDataPixel;
};

class PXIOverridePixelPropsData {
public:
    // Keeps a copy, then resets the dynamic range to the full range of the types.
    [[nodiscard]] int setPixelProps(const PXIPixel& pixel);
    [[nodiscard]] int resetDynamicRange();
    [[nodiscard]] int setDynamicRange(const PXIPixel& minimum, const PXIPixel& maximum);
    // 0 changes nothing; otherwise applied to every band of the pixel props (not to the range).
    int setSampleBits(std::uint8_t bits);

protected:
    std::unique_ptr<PXIPixel> m_pixelProps;
    std::unique_ptr<PXIPixel> m_minDynamicRange;
    std::unique_ptr<PXIPixel> m_maxDynamicRange;
};

class PXIOverrideDimensionsData {
public:
    int setDimensions(std::uint32_t width, std::uint32_t height) {
        m_width = width;
        m_height = height;
        return Status::Ok;
    }

protected:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

} // namespace Parvix
