#pragma once

#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "image/pixel/PXSampleType.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIMetadataDatabase;

// Inclusive corners of the rows an older image hands out.
struct ImageRect {
    std::uint32_t left;
    std::uint32_t right;
    std::uint32_t top;
    std::uint32_t bottom;
};

// The older image interface: an image held in memory that hands out rectangles of rows as
// tightly packed planes (band 0's rows top to bottom, then band 1's, ...), in 8-bit, 16-bit or
// float form. A form an image does not have throws PXUtilException with its status.
class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() = default;

    virtual void readRowsFloat(const ImageRect& rect, float* output);
    virtual void readRows16(const ImageRect& rect, std::uint16_t* output);
    virtual void readRows8(const ImageRect& rect, std::uint8_t* output);
    // Adds what the image knows beyond its pixels; nothing here.
    [[nodiscard]] virtual int addMetadata(PXIMetadataDatabase& database);

    std::uint16_t bandCount() const { return m_bands; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    PXSampleType sampleType() const { return m_sampleType; }
    std::int64_t fileSize() const { return m_fileSize; }
    PXColorScheme colorScheme() const { return m_scheme; }
    const PXIPixel* backgroundPixel() const { return m_background.get(); }
    const PXIPixelLookupTable* lookupTable() const { return m_lookupTable.get(); }
    const PXIGeoCoordinates* geoCoordinates() const { return m_hasGeo ? m_geo.get() : nullptr; }
    bool hasDynamicRange() const { return m_hasDynamicRange; }
    double minimum() const { return m_minimum ? *m_minimum : 0.0; }
    double maximum() const { return m_maximum ? *m_maximum : 0.0; }
    // Throws PXUtilException(Status::NoMemory) when memory runs out.
    void setDynamicRange(double minimum, double maximum);

protected:
    std::uint16_t m_bands = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    PXSampleType m_sampleType = PXSampleTypeUInt8;
    std::int64_t m_fileSize = 0;
    bool m_hasGeo = false;
    bool m_hasDynamicRange = false;
    PXColorScheme m_scheme = PXColorSchemeNone;
    std::unique_ptr<PXIPixel> m_background;
    std::unique_ptr<PXIPixelLookupTable> m_lookupTable;
    std::unique_ptr<PXIGeoCoordinates> m_geo;
    std::unique_ptr<double> m_maximum;
    std::unique_ptr<double> m_minimum;
};

} // namespace Parvix
