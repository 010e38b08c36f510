#pragma once

#include "image/stage/PXModificationFlags.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Parvix {

class PXIGeoCoordinates;
class PXIMetadataDatabase;
class PXIPixel;
class PXIPixelLookupTable;

// Reads image properties out of a metadata database (which it does not own and must outlive
// it), checking value type and shape of every entry. Entries come from files and servers: every
// count and shape is checked against the image before a value is copied, and an entry that
// contradicts the image is refused.
//
// Typed getters answer 0, Status::MetadataNotFound when the entry is absent, then
// Status::MetadataWrongValueType or Status::MetadataWrongShape, checked in that order, and write
// their out value only on success. Data and texts they hand out belong to the entry: valid until
// it is removed.
class PXIMetadataView {
public:
    explicit PXIMetadataView(const PXIMetadataDatabase& database) : m_database(database) {}
    virtual ~PXIMetadataView() = default;

    [[nodiscard]] int uint8ByTag(int tag, std::uint8_t& value) const;
    [[nodiscard]] int uint8VectorByTag(int tag, const std::uint8_t*& data, int& length) const;
    [[nodiscard]] int float64ByTag(int tag, double& value) const;
    [[nodiscard]] int float64VectorByTag(int tag, const double*& data, int& length) const;
    [[nodiscard]] int stringByTag(int tag, const char*& text) const;
    [[nodiscard]] int projectedCSTypeGeoKey(std::uint16_t& value) const;
    [[nodiscard]] int horizontalDatum(std::uint16_t& value) const;
    [[nodiscard]] int horizontalUnits(std::uint16_t& value) const;
    // Any integer value type (1 to 6) widened to int: unsigned types zero-extended, signed ones
    // sign-extended (an unsigned 32-bit value above INT_MAX wraps to a negative int). These check
    // the shape before the value type.
    [[nodiscard]] int intByTag(int tag, int& value) const;
    [[nodiscard]] int intByName(std::string_view name, int& value) const;

    [[nodiscard]] int inputName(const char*& text) const;
    [[nodiscard]] int inputFileSize(double& bytes) const;

    // Rebuilds the pixel from its band count and the colour-scheme, data-type and bits tags (the
    // bits from the dynamic-range window when there is no bits tag). Refused, leaving the pixel
    // as it was: Status::MetadataWrongShape when the scheme tag needs more bands than the pixel
    // has or a window vector is not one per band; Status::UnsupportedSampleSize when no sample
    // type results (no bands, or mixed types and no data-type tag).
    [[nodiscard]] int pixelProperties(PXIPixel& pixel) const;
    // Both pixels take the range of the window and level tags. Status::OutOfRange when they
    // differ in band count or a band's type; Status::UnsupportedSampleSize for a type outside 1
    // to 8. Integer values are truncated toward zero and saturated to the type. The pixels change
    // only on success.
    [[nodiscard]] int dynamicRange(PXIPixel& minimum, PXIPixel& maximum) const;
    // The packed vector of one value per band. Status::MetadataNotVector when it is not a
    // vector; Status::MetadataWrongValueType when its value type is not the one of the pixel's
    // sample type (also for mixed types). A shorter vector sets only its bands.
    [[nodiscard]] int backgroundPixel(PXIPixel& pixel) const;
    [[nodiscard]] int noDataPixel(PXIPixel& pixel) const;
    // A palette of the pixel's sample type; null with 0 when there is none.
    // Status::MetadataWrongDimensions when the entry is not 2-dimensional, not of the pixel's
    // type, or of a band count outside 1 to 65535 or no entries; Status::NoMemory without memory.
    [[nodiscard]] int lookupTable(const PXIPixel& pixel,
                                  std::unique_ptr<PXIPixelLookupTable>& table) const;
    // Status::MetadataWrongDimensions when the origin is not two values; changes nothing on
    // failure.
    [[nodiscard]] int geoCoordinates(PXIGeoCoordinates& geo) const;
    [[nodiscard]] int modifications(PXModificationFlags& flags) const;

private:
    const PXIMetadataDatabase& m_database;
};

} // namespace Parvix
