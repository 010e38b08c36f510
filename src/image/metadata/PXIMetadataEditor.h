#pragma once

#include "image/metadata/PXIMetadataView.h"

#include <cstdint>
#include <string_view>

namespace Parvix {

class PXIImage;

// Writes image properties into a metadata database that it reads through its view part; the
// database is not owned and must outlive the editor.
//
// Every setter replaces: the key's entry is removed (a missing one is no error) and a new one is
// added, so a replaced entry moves to the end. The new entry is made before the old one goes, so
// a value or name taken from the entry being replaced is safe to pass. A setter whose entry
// cannot be made or added leaves the key without an entry and answers why (Status::NoMemory
// without memory, Status::NullArgument for a tag outside the tag table or a null text,
// Status::OutOfRange for a negative length); one that refuses its arguments (the statuses named
// below) changes nothing.
class PXIMetadataEditor : public PXIMetadataView {
public:
    explicit PXIMetadataEditor(PXIMetadataDatabase& database)
        : PXIMetadataView(database), m_writable(database) {}

    [[nodiscard]] int setUInt8VectorByTag(int tag, const std::uint8_t* data, int length);
    [[nodiscard]] int setUInt16ByName(std::string_view name, std::uint16_t value);
    [[nodiscard]] int setUInt16VectorByName(std::string_view name, const std::uint16_t* data,
                                            int length);
    [[nodiscard]] int setUInt32ByTag(int tag, std::uint32_t value);
    [[nodiscard]] int setFloat64ByTag(int tag, double value);
    [[nodiscard]] int setFloat64VectorByTag(int tag, const double* data, int length);
    [[nodiscard]] int setFloat64VectorByName(std::string_view name, const double* data, int length);
    [[nodiscard]] int setStringByTag(int tag, const char* text);
    [[nodiscard]] int setStringByName(std::string_view name, const char* text);

    [[nodiscard]] int setDimensions(std::uint32_t width, std::uint32_t height);
    [[nodiscard]] int setInputFormat(const char* text);
    [[nodiscard]] int setInputName(const char* text);
    [[nodiscard]] int setInputFileSize(double bytes);
    // Colour-scheme and data-type codes when the pixel's have one, then setBitsPerSample.
    [[nodiscard]] int setPixelProperties(const PXIPixel& pixel, bool force);
    // The largest significant-bit count of the samples; written unless the tag is absent, the
    // samples use their full width and force is false.
    [[nodiscard]] int setBitsPerSample(const PXIPixel& pixel, bool force);
    // Window and level: scalars when every band has the same pair, else one per band. The two
    // pixels must have the same band count and types (Status::OutOfRange otherwise, also
    // without bands); Status::UnsupportedSampleSize for a type outside 1 to 8.
    [[nodiscard]] int setDynamicRange(const PXIPixel& minimum, const PXIPixel& maximum);
    // The values' bytes packed band after band as a vector of the pixel's value type (tag 103
    // for UInt8 pixels, else 119). Status::UnsupportedSampleSize for bands of mixed or unknown
    // types, which no value type can hold.
    [[nodiscard]] int setBackgroundPixel(const PXIPixel& pixel);
    [[nodiscard]] int setNoDataPixel(const PXIPixel& pixel);
    // Only RGB UInt8 palettes are kept; Status::UnsupportedValue for any other table (or one
    // whose entries cannot be described).
    [[nodiscard]] int setLookupTable(const PXIPixelLookupTable& table);
    // Rotations only when one is not 0 and the WKT only when there is one; neither is removed
    // otherwise (removeGeoTags first for a clean slate).
    [[nodiscard]] int setGeoCoordinates(const PXIGeoCoordinates& geo);
    [[nodiscard]] int setModifications(PXModificationFlags flags);
    // Every property above that the image has; the first failure stops.
    [[nodiscard]] int setImageProperties(const PXIImage& image);

    // Each removes the tags of its group that are present; the first failing removal's status.
    [[nodiscard]] int removeGeoTags();
    [[nodiscard]] int removePixelPropertyTags();
    [[nodiscard]] int removeDynamicRangeTags();
    [[nodiscard]] int removeBackgroundTags();
    [[nodiscard]] int removeNoDataTag();
    // Size, pixel properties, dynamic range, lookup table, background, no-data and geo tags;
    // the others (input name, modifications, lock tags, ...) stay.
    [[nodiscard]] int removeImagePropertyTags();

private:
    template <class... Args>
    int replace(std::string_view name, Args&&... args);
    template <class... Args>
    int replaceTag(int tag, Args&&... args);
    int setPackedPixel(int tag, const PXIPixel& pixel);

    PXIMetadataDatabase& m_writable;
};

} // namespace Parvix
