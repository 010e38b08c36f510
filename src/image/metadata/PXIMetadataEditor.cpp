/*
 * Writes image properties into a writable metadata database as entries. Each setter builds a new
 * entry and, through replace or replaceTag, removes any entry of that name before adding the new
 * one, which then moves to the end. Composite setters (image properties, geo coordinates, dynamic
 * range) chain simple setters and stop at the first failing one, leaving the tags written before
 * it in place. The remove functions delete fixed groups of tags. They pass over absent tags, go on
 * after a failure and report the first failure.
 */
#include "image/metadata/PXIMetadataEditor.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/metadata/PXIMetadataTagTable.h"
#include "image/metadata/PXMetadataPixels_internal.h"
#include "image/metadata/PXModificationWords_internal.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "image/stage/PXIImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {

namespace {

namespace Tag = MetadataTag;

constexpr int kGeoTags[] = {Tag::XYOrigin,  Tag::XResolution, Tag::YResolution,
                            Tag::XRotation, Tag::YRotation,   Tag::Wkt};
constexpr int kPixelPropertyTags[] = {Tag::ColorScheme, Tag::DataType, Tag::BitsPerSample};
constexpr int kDynamicRangeTags[] = {Tag::DynamicRangeWindow, Tag::DynamicRangeLevel};
constexpr int kBackgroundTags[] = {Tag::Background, Tag::BackgroundUInt8};
constexpr int kNoDataTags[] = {Tag::NoData};
// Holds every tag setImageProperties can write, so removeImagePropertyTags clears all of them.
// Modifications and the input tags are not in it.
constexpr int kImagePropertyTags[] = {Tag::Width,
                                      Tag::Height,
                                      Tag::ColorScheme,
                                      Tag::DataType,
                                      Tag::BitsPerSample,
                                      Tag::DynamicRangeWindow,
                                      Tag::DynamicRangeLevel,
                                      Tag::LookupTable,
                                      Tag::Background,
                                      Tag::BackgroundUInt8,
                                      Tag::NoData,
                                      Tag::XYOrigin,
                                      Tag::XResolution,
                                      Tag::YResolution,
                                      Tag::XRotation,
                                      Tag::YRotation,
                                      Tag::Wkt};

int removePresent(PXIMetadataDatabase& database, std::span<const int> tags) {
    int first = Status::Ok;
    for (const int tag : tags) {
        // Absent tags are skipped, so a group that is only partly present is no failure.
        if (!database.hasTag(tag))
            continue;
        const int status = database.removeByTag(tag);
        // Later removals still run after a failure; only the first failing status is kept.
        if (first == Status::Ok)
            first = status;
    }
    return first;
}

// Exceptions out of building or copying an entry become the status the setters answer.
template <class Step>
int guarded(Step step) {
    return statusOf(step);
}

} // namespace

template <class... Args>
int PXIMetadataEditor::replace(std::string_view name, Args&&... args) {
    std::optional<PXIMetadataEntry> entry;
    // The entry is built before the old one is removed. When building fails, the old entry is
    // still removed, so the name ends up absent and the building status is returned.
    const int made = guarded([&] {
        entry.emplace(name, std::forward<Args>(args)...);
        return Status::Ok;
    });
    // Removed under the new entry's own copy of the name: `name` may view the old entry's.
    const std::string_view key = entry ? std::string_view(entry->name()) : name;
    // Checked first so that an absent name is not reported; the removal's own status is ignored.
    if (m_writable.hasName(key))
        (void)m_writable.removeByName(key);
    if (made != Status::Ok)
        return made;
    // The new entry is copied into the database; a copy that throws becomes the returned status.
    return guarded([&] { return m_writable.add(*entry); });
}

template <class... Args>
int PXIMetadataEditor::replaceTag(int tag, Args&&... args) {
    const char* name = metadataTagName(tag);
    // A tag the table does not know gives Status::NullArgument, not MetadataNotFound.
    if (name == nullptr)
        return Status::NullArgument;
    return replace(name, std::forward<Args>(args)...);
}

int PXIMetadataEditor::setUInt8VectorByTag(int tag, const std::uint8_t* data, int length) {
    return replaceTag(tag, PXMetadataUInt8, static_cast<const void*>(data), length);
}

int PXIMetadataEditor::setUInt16ByName(std::string_view name, std::uint16_t value) {
    return replace(name, PXMetadataUInt16, static_cast<const void*>(&value));
}

int PXIMetadataEditor::setUInt16VectorByName(std::string_view name, const std::uint16_t* data,
                                             int length) {
    return replace(name, PXMetadataUInt16, static_cast<const void*>(data), length);
}

int PXIMetadataEditor::setUInt32ByTag(int tag, std::uint32_t value) {
    return replaceTag(tag, PXMetadataUInt32, static_cast<const void*>(&value));
}

int PXIMetadataEditor::setFloat64ByTag(int tag, double value) {
    return replaceTag(tag, PXMetadataFloat64, static_cast<const void*>(&value));
}

int PXIMetadataEditor::setFloat64VectorByTag(int tag, const double* data, int length) {
    return replaceTag(tag, PXMetadataFloat64, static_cast<const void*>(data), length);
}

int PXIMetadataEditor::setFloat64VectorByName(std::string_view name, const double* data,
                                              int length) {
    return replace(name, PXMetadataFloat64, static_cast<const void*>(data), length);
}

int PXIMetadataEditor::setStringByTag(int tag, const char* text) {
    // A single text goes in as the address of its pointer, not as the characters.
    return replaceTag(tag, PXMetadataAscii, static_cast<const void*>(&text));
}

int PXIMetadataEditor::setStringByName(std::string_view name, const char* text) {
    return replace(name, PXMetadataAscii, static_cast<const void*>(&text));
}

int PXIMetadataEditor::setDimensions(std::uint32_t width, std::uint32_t height) {
    const int status = setUInt32ByTag(Tag::Width, width);
    // Height is written only after width succeeds.
    return status != Status::Ok ? status : setUInt32ByTag(Tag::Height, height);
}

int PXIMetadataEditor::setInputFormat(const char* text) {
    return setStringByTag(Tag::InputFormat, text);
}

int PXIMetadataEditor::setInputName(const char* text) {
    return setStringByTag(Tag::InputName, text);
}

int PXIMetadataEditor::setInputFileSize(double bytes) {
    return setFloat64ByTag(Tag::InputFileSize, bytes);
}

int PXIMetadataEditor::setPixelProperties(const PXIPixel& pixel, bool force) {
    std::uint32_t code = 0;
    // A colour scheme or sample type with no code leaves any existing tag of that kind as it is.
    if (codeOfColorScheme(pixel.colorScheme(), code)) {
        const int status = setUInt32ByTag(Tag::ColorScheme, code);
        if (status != Status::Ok)
            return status;
    }
    if (dataTypeCodeOfSampleType(pixel.sampleType(), code)) {
        const int status = setUInt32ByTag(Tag::DataType, code);
        if (status != Status::Ok)
            return status;
    }
    return setBitsPerSample(pixel, force);
}

int PXIMetadataEditor::setBitsPerSample(const PXIPixel& pixel, bool force) {
    std::uint32_t bits = 0;
    std::uint32_t width = 0;
    // Takes the widest significant bits and the widest byte width across all bands. Example: one
    // band of 12 bits in 2 bytes gives bits 12 and width 16.
    for (std::uint16_t band = 0; band < pixel.numBands(); ++band) {
        bits = std::max(bits, pixel.sample(band).bits());
        width = std::max(width, 8 * pixel.sample(band).numBytes());
    }
    // The tag is left out when it is absent, the bits fill the sample bytes and force is false.
    // Example: 8 bits in 1 byte gives 8 == 8, so nothing is written; 12 in 16 is written. With no
    // bands both are 0 and the same rule applies.
    if (!m_writable.hasTag(Tag::BitsPerSample) && bits == width && !force)
        return Status::Ok;
    // Clamped because the tag is a UInt16.
    const auto value = static_cast<std::uint16_t>(std::min<std::uint32_t>(bits, 0xFFFF));
    return replaceTag(Tag::BitsPerSample, PXMetadataUInt16, static_cast<const void*>(&value));
}

int PXIMetadataEditor::setDynamicRange(const PXIPixel& minimum, const PXIPixel& maximum) {
    const std::uint16_t bands = minimum.numBands();
    // A maximum of fewer bands or other types would be read past its samples or misread.
    if (bands == 0)
        return Status::OutOfRange;
    if (const int status = checkRangeEnds(minimum, maximum); status != Status::Ok)
        return status;

    std::vector<double> windows, levels;
    // Allocation failure becomes a status rather than an exception.
    if (const int status = statusOfVoid([&] {
            windows.resize(bands);
            levels.resize(bands);
        }))
        return status;
    bool uniform = true;
    for (std::uint16_t band = 0; band < bands; ++band) {
        rangeToWindowLevel(minimum.sample(band).valueAsDouble(),
                           maximum.sample(band).valueAsDouble(), windows[band], levels[band]);
        // Holds only while every band matches band 0. Example: three bands each ranging 0 to 255
        // give the same window and level, so single values are written, not vectors.
        uniform = uniform && windows[band] == windows[0] && levels[band] == levels[0];
    }
    int status = uniform ? setFloat64ByTag(Tag::DynamicRangeWindow, windows[0])
                         : setFloat64VectorByTag(Tag::DynamicRangeWindow, windows.data(), bands);
    if (status != Status::Ok)
        return status;
    // The level is written after the window; if it fails, the new window stays written.
    return uniform ? setFloat64ByTag(Tag::DynamicRangeLevel, levels[0])
                   : setFloat64VectorByTag(Tag::DynamicRangeLevel, levels.data(), bands);
}

int PXIMetadataEditor::setPackedPixel(int tag, const PXIPixel& pixel) {
    const PXSampleType type = pixel.sampleType();
    const int valueType = valueTypeOfSampleType(type);
    if (valueType == 0)
        return Status::UnsupportedSampleSize;
    const std::size_t size = sampleTypeBytes(type);
    std::vector<std::uint8_t> packed;
    // Samples are packed band after band, each of the sample type's size. Example: 3 float32 bands
    // give 12 bytes and a count of 3.
    if (const int status = statusOfVoid([&] { packed.resize(pixel.numBands() * size); }))
        return status;
    for (std::uint16_t band = 0; band < pixel.numBands(); ++band)
        std::memcpy(packed.data() + band * size, pixel.sample(band).valueData(), size);
    return replaceTag(tag, valueType, static_cast<const void*>(packed.data()),
                      int(pixel.numBands()));
}

int PXIMetadataEditor::setBackgroundPixel(const PXIPixel& pixel) {
    // A UInt8 pixel goes to BackgroundUInt8 and any other to Background; whichever tag is not
    // written keeps its earlier value.
    return setPackedPixel(
        pixel.sampleType() == PXSampleTypeUInt8 ? Tag::BackgroundUInt8 : Tag::Background, pixel);
}

int PXIMetadataEditor::setNoDataPixel(const PXIPixel& pixel) {
    return setPackedPixel(Tag::NoData, pixel);
}

int PXIMetadataEditor::setLookupTable(const PXIPixelLookupTable& table) {
    // Only three-band UInt8 tables are stored.
    if (table.numBands() != 3 || table.sampleType() != PXSampleTypeUInt8)
        return Status::UnsupportedValue;
    // An entry's lengths are ints; a table whose block failed to come has nothing to copy.
    const std::uint32_t entries = table.entryCount();
    if (entries == 0 || entries > std::uint32_t(std::numeric_limits<int>::max()) ||
        table.entries() == nullptr || table.entriesSizeBytes() != table.tableSizeBytes())
        return Status::UnsupportedValue;
    // Stored as a 3 × entries UInt8 array. Example: 256 entries give dimensions {3, 256} and 768
    // values.
    const int dimensions[] = {3, int(entries)};
    return replaceTag(Tag::LookupTable, PXMetadataUInt8, static_cast<const void*>(table.entries()),
                      2, static_cast<const int*>(dimensions));
}

int PXIMetadataEditor::setGeoCoordinates(const PXIGeoCoordinates& geo) {
    const double origin[] = {geo.x(), geo.y()};
    int status = setFloat64VectorByTag(Tag::XYOrigin, origin, 2);
    if (status == Status::Ok)
        status = setFloat64ByTag(Tag::XResolution, geo.xResolution());
    if (status == Status::Ok)
        status = setFloat64ByTag(Tag::YResolution, -geo.yResolution());
    // Rotation tags are written only when one of the rotations is nonzero; otherwise any existing
    // rotation tags are left as they are.
    if (status == Status::Ok && (geo.xRotation() != 0 || geo.yRotation() != 0)) {
        status = setFloat64ByTag(Tag::XRotation, geo.xRotation());
        if (status == Status::Ok)
            status = setFloat64ByTag(Tag::YRotation, geo.yRotation());
    }
    // With no WKT, any existing Wkt tag stays.
    if (status == Status::Ok && geo.wkt() != nullptr)
        status = setStringByTag(Tag::Wkt, geo.wkt());
    return status;
}

int PXIMetadataEditor::setModifications(PXModificationFlags flags) {
    std::string text;
    if (const int status = statusOfVoid([&] { text = modificationText(flags); })) {
        // When the text cannot be built, the old tag is removed so that no earlier value stays,
        // and the building status is returned.
        if (m_writable.hasTag(Tag::Modifications))
            (void)m_writable.removeByTag(Tag::Modifications);
        return status;
    }
    return setStringByTag(Tag::Modifications, text.c_str());
}

int PXIMetadataEditor::setImageProperties(const PXIImage& image) {
    int status = setDimensions(image.width(), image.height());
    // Bits per sample is not forced here, so a pixel whose bits fill its bytes adds no tag.
    if (status == Status::Ok && image.pixelProps() != nullptr)
        status = setPixelProperties(*image.pixelProps(), false);
    const PXIPixel* minimum = image.minDynamicRange();
    const PXIPixel* maximum = image.maxDynamicRange();
    // A full dynamic range writes nothing; both ends must be present.
    if (status == Status::Ok && minimum != nullptr && maximum != nullptr &&
        !image.isFullDynamicRange())
        status = setDynamicRange(*minimum, *maximum);
    if (status == Status::Ok && image.pixelLookupTable() != nullptr)
        status = setLookupTable(*image.pixelLookupTable());
    if (status == Status::Ok && image.backgroundPixel() != nullptr)
        status = setBackgroundPixel(*image.backgroundPixel());
    if (status == Status::Ok && image.noDataPixel() != nullptr)
        status = setNoDataPixel(*image.noDataPixel());
    // Implicit geo coordinates are not written. Properties the image lacks are not removed from
    // the database; only present ones are written.
    if (status == Status::Ok && image.geoCoordinates() != nullptr &&
        !image.isGeoCoordinatesImplicit())
        status = setGeoCoordinates(*image.geoCoordinates());
    return status;
}

int PXIMetadataEditor::removeGeoTags() {
    return removePresent(m_writable, kGeoTags);
}

int PXIMetadataEditor::removePixelPropertyTags() {
    return removePresent(m_writable, kPixelPropertyTags);
}

int PXIMetadataEditor::removeDynamicRangeTags() {
    return removePresent(m_writable, kDynamicRangeTags);
}

int PXIMetadataEditor::removeBackgroundTags() {
    return removePresent(m_writable, kBackgroundTags);
}

int PXIMetadataEditor::removeNoDataTag() {
    return removePresent(m_writable, kNoDataTags);
}

int PXIMetadataEditor::removeImagePropertyTags() {
    return removePresent(m_writable, kImagePropertyTags);
}

} // namespace Parvix
