/*
 * Answers typed questions about an image from a metadata database that the view only reads. Every
 * typed getter goes through typedEntry, which finds the tag's entry and checks its value type and
 * then its shape; scalarByTag then copies the value out, and vectorByTag hands out the entry's own
 * data. The pixel-level readers combine several tags and check counts against the caller's pixel
 * before writing anything: pixelProperties builds a bits plan from the bits or dynamic-range tags
 * and applies it to a new pixel; the background and no-data readers unpack one value per band;
 * lookupTable sizes a palette from a 2-dimensional entry. The database reference is the view's
 * only state, and every method is const, so calls may come in any order.
 */
#include "image/metadata/PXIMetadataView.h"

#include "core/PXNoMemory.h"
#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "image/metadata/PXMetadataPixels_internal.h"
#include "image/metadata/PXModificationWords_internal.h"
#include "image/pixel/PXIPixelLookupTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Parvix {

namespace {

// Selects which shape test typedEntry applies after the value type has matched.
enum class Shape { Scalar, Vector };

// The tag's entry when it has the value type and then the shape asked for.
int typedEntry(const PXIMetadataDatabase& database, int tag, int valueType, Shape shape,
               const PXIMetadataEntry*& entry) {
    const PXIMetadataEntry* found = nullptr;
    // Any failure of the search is reported as MetadataNotFound, whatever status the database
    // gave.
    if (database.findByTag(tag, found) != Status::Ok)
        return Status::MetadataNotFound;
    // The value type is tested before the shape. An entry of the wrong type and the wrong shape
    // therefore reports MetadataWrongValueType.
    if (found->valueType() != valueType)
        return Status::MetadataWrongValueType;
    if (shape == Shape::Scalar ? !found->isScalar() : !found->isVector())
        return Status::MetadataWrongShape;
    entry = found;
    return Status::Ok;
}

// Entry data carries no alignment promise of its own, so values are copied out.
template <class T>
T valueAt(const void* data, std::size_t index) {
    // The copy starts at byte index * sizeof(T). For doubles, index 1 reads bytes 8 to 15.
    T value;
    std::memcpy(&value, static_cast<const char*>(data) + index * sizeof(T), sizeof value);
    return value;
}

// The out value is written only when the entry passes both checks, so a failed call leaves it as
// the caller set it.
template <class T>
int scalarByTag(const PXIMetadataDatabase& database, int tag, int valueType, T& value) {
    const PXIMetadataEntry* entry = nullptr;
    const int status = typedEntry(database, tag, valueType, Shape::Scalar, entry);
    if (status == Status::Ok)
        value = valueAt<T>(entry->scalarData(), 0);
    return status;
}

// No copy is made here: the pointer is the entry's own vector data. The length is filled by
// vectorData only on success.
template <class T>
int vectorByTag(const PXIMetadataDatabase& database, int tag, int valueType, const T*& data,
                int& length) {
    const PXIMetadataEntry* entry = nullptr;
    const int status = typedEntry(database, tag, valueType, Shape::Vector, entry);
    if (status == Status::Ok)
        data = static_cast<const T*>(entry->vectorData(length));
    return status;
}

// Unlike typedEntry, this tests the shape before the value type. A null entry stands for a failed
// search.
int intOfEntry(const PXIMetadataEntry* entry, int& value) {
    if (entry == nullptr)
        return Status::MetadataNotFound;
    if (!entry->isScalar())
        return Status::MetadataWrongShape;
    const void* data = entry->scalarData();
    switch (entry->valueType()) {
    case PXMetadataUInt8:
        value = valueAt<std::uint8_t>(data, 0);
        return Status::Ok;
    case PXMetadataInt8:
        value = valueAt<std::int8_t>(data, 0);
        return Status::Ok;
    case PXMetadataUInt16:
        value = valueAt<std::uint16_t>(data, 0);
        return Status::Ok;
    case PXMetadataInt16:
        value = valueAt<std::int16_t>(data, 0);
        return Status::Ok;
    case PXMetadataUInt32:
        value = static_cast<int>(valueAt<std::uint32_t>(data, 0));
        return Status::Ok;
    case PXMetadataInt32:
        value = valueAt<std::int32_t>(data, 0);
        return Status::Ok;
    // Float, text and any other non-integer value type end here.
    default:
        return Status::MetadataWrongValueType;
    }
}

// The bits a window of w values needs: the bit length of w - 1, where a window of 0 wraps to
// the full 32 bits (which setBits then caps at the sample's width).
std::uint32_t bitsOfWindow(std::uint32_t window) {
    // A window of 256 gives bit_width(255) = 8 bits, and 257 gives 9. A window of 1 gives
    // bit_width(0) = 0.
    return static_cast<std::uint32_t>(std::bit_width(window - 1u));
}

// How the significant bits of a rebuilt pixel are set.
struct BitsPlan {
    // FullWidth is the default, and with it applyBits sets no sample's bits at all.
    enum Kind { FullWidth, Uniform, PerBand } kind = FullWidth;
    std::uint32_t bits = 0;
    const void* windows = nullptr; // PerBand: one float64 window per band, held by the entry
};

// A bits-per-sample tag takes precedence unless the type is Float32, and its failure is returned
// without falling back to the window. Otherwise the window and level tags must both be present, or
// the plan stays FullWidth and the call succeeds.
int planBits(const PXIMetadataDatabase& database, std::uint16_t bands, PXSampleType type,
             BitsPlan& plan) {
    if (type != PXSampleTypeFloat32 && database.hasTag(MetadataTag::BitsPerSample)) {
        std::uint16_t bits = 0;
        const int status =
            scalarByTag(database, MetadataTag::BitsPerSample, PXMetadataUInt16, bits);
        if (status == Status::Ok)
            plan = {BitsPlan::Uniform, bits, nullptr};
        return status;
    }
    // The level's value plays no part here; only its presence does.
    const PXIMetadataEntry* window = nullptr;
    if (database.findByTag(MetadataTag::DynamicRangeWindow, window) != Status::Ok ||
        !database.hasTag(MetadataTag::DynamicRangeLevel))
        return Status::Ok;
    if (window->valueType() != PXMetadataFloat64)
        return Status::MetadataWrongValueType;
    if (window->isScalar()) {
        // A scalar window of 4096.0 gives w = 4096 and a uniform 12 bits. A window of exactly 1
        // leaves the plan FullWidth.
        const std::uint32_t w =
            saturatingCast<std::uint32_t>(valueAt<double>(window->scalarData(), 0));
        if (w != 1)
            plan = {BitsPlan::Uniform, bitsOfWindow(w), nullptr};
        return Status::Ok;
    }
    // The data is fetched before the vector test, but it is only kept when the entry is a vector
    // with one value per band.
    int length = 0;
    const void* windows = window->vectorData(length);
    if (!window->isVector() || length != bands)
        return Status::MetadataWrongShape;
    // The plan borrows the entry's data, so it must be applied before the entry can go away, as
    // pixelProperties does at once.
    plan = {BitsPlan::PerBand, 0, windows};
    return Status::Ok;
}

void applyBits(const BitsPlan& plan, PXIPixel& pixel) {
    // With FullWidth the loop returns on its first band, so an all-FullWidth plan touches nothing.
    for (std::uint16_t band = 0; band < pixel.numBands(); ++band) {
        switch (plan.kind) {
        case BitsPlan::FullWidth:
            return;
        case BitsPlan::Uniform:
            pixel.sample(band).setBits(plan.bits);
            break;
        case BitsPlan::PerBand: {
            const std::uint32_t w =
                saturatingCast<std::uint32_t>(valueAt<double>(plan.windows, band));
            // A band whose window is 1 gets setBits(0), where a uniform window of 1 would leave
            // the plan FullWidth instead.
            pixel.sample(band).setBits(w == 1 ? 0 : bitsOfWindow(w));
            break;
        }
        }
    }
}

// A special pixel kept as one value per band, the values' bytes packed band after band. Only
// entries of the pixel's own value type are read: with any other, the bands' byte sizes would not
// match the packed data, and a short entry would be read past its end.
int readPackedPixel(const PXIMetadataDatabase& database, int tag, PXIPixel& pixel) {
    const PXIMetadataEntry* entry = nullptr;
    if (database.findByTag(tag, entry) != Status::Ok)
        return Status::MetadataNotFound;
    if (!entry->isVector())
        return Status::MetadataNotVector;
    const PXSampleType type = pixel.sampleType();
    // A value type of 0 means the sample type has no single metadata value type, as with bands of
    // mixed types.
    const int valueType = valueTypeOfSampleType(type);
    if (valueType == 0 || entry->valueType() != valueType)
        return Status::MetadataWrongValueType;
    int length = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(entry->vectorData(length));
    // Values beyond the pixel's band count are ignored. For example, a 5-value vector on a 3-band
    // pixel sets bands 0 to 2 from bytes 0 to 3 * size.
    const std::size_t count = std::min<std::size_t>(pixel.numBands(), std::size_t(length));
    const std::size_t size = sampleTypeBytes(type);
    for (std::size_t band = 0; band < count; ++band)
        pixel.sample(band).setValueBytes(bytes + band * size);
    return Status::Ok;
}

// When the palette's band count equals the pixel's, the pixel's own scheme is kept. Otherwise the
// scheme is picked from the count alone: a 1-band palette for a 3-band pixel is Gray.
PXColorScheme lookupTableScheme(const PXIPixel& pixel, int bands) {
    if (bands == pixel.numBands())
        return pixel.colorScheme();
    switch (bands) {
    case 1:
        return PXColorSchemeGray;
    case 3:
        return PXColorSchemeRGB;
    case 4:
        return PXColorSchemeCMYK;
    default:
        return PXColorSchemeMultispectral;
    }
}

} // namespace

int PXIMetadataView::uint8ByTag(int tag, std::uint8_t& value) const {
    return scalarByTag(m_database, tag, PXMetadataUInt8, value);
}

int PXIMetadataView::uint8VectorByTag(int tag, const std::uint8_t*& data, int& length) const {
    return vectorByTag(m_database, tag, PXMetadataUInt8, data, length);
}

int PXIMetadataView::float64ByTag(int tag, double& value) const {
    return scalarByTag(m_database, tag, PXMetadataFloat64, value);
}

int PXIMetadataView::float64VectorByTag(int tag, const double*& data, int& length) const {
    return vectorByTag(m_database, tag, PXMetadataFloat64, data, length);
}

int PXIMetadataView::stringByTag(int tag, const char*& text) const {
    return scalarByTag(m_database, tag, PXMetadataAscii, text);
}

// This getter and the next two read a fixed tag and accept only an unsigned 16-bit scalar. A
// 32-bit entry gives MetadataWrongValueType.
int PXIMetadataView::projectedCSTypeGeoKey(std::uint16_t& value) const {
    return scalarByTag(m_database, MetadataTag::ProjectedCSType, PXMetadataUInt16, value);
}

int PXIMetadataView::horizontalDatum(std::uint16_t& value) const {
    return scalarByTag(m_database, MetadataTag::HorizontalDatum, PXMetadataUInt16, value);
}

int PXIMetadataView::horizontalUnits(std::uint16_t& value) const {
    return scalarByTag(m_database, MetadataTag::HorizontalUnits, PXMetadataUInt16, value);
}

int PXIMetadataView::intByTag(int tag, int& value) const {
    const PXIMetadataEntry* entry = nullptr;
    (void)m_database.findByTag(tag, entry);
    return intOfEntry(entry, value);
}

int PXIMetadataView::intByName(std::string_view name, int& value) const {
    const PXIMetadataEntry* entry = nullptr;
    (void)m_database.findByName(name, entry);
    return intOfEntry(entry, value);
}

int PXIMetadataView::inputName(const char*& text) const {
    return stringByTag(MetadataTag::InputName, text);
}

int PXIMetadataView::inputFileSize(double& bytes) const {
    return float64ByTag(MetadataTag::InputFileSize, bytes);
}

// The scheme and type start as the pixel's own and are replaced by tags when present. Work is done
// on locals, so every early return leaves the pixel untouched.
int PXIMetadataView::pixelProperties(PXIPixel& pixel) const {
    const std::uint16_t bands = pixel.numBands();
    PXColorScheme scheme = pixel.colorScheme();
    PXSampleType type = pixel.sampleType();

    std::uint32_t code = 0;
    // Only an absent scheme tag is tolerated. A wrong type or shape stops the call. A code that
    // colorSchemeOfCode does not recognise keeps the pixel's scheme without error.
    int status = scalarByTag(m_database, MetadataTag::ColorScheme, PXMetadataUInt32, code);
    if (status == Status::Ok) {
        PXColorScheme tagged = PXColorSchemeNone;
        if (colorSchemeOfCode(code, tagged)) {
            // A scheme the bands cannot hold would leave its alpha band on a colour band.
            if (colorSchemeBandCount(tagged) > bands)
                return Status::MetadataWrongShape;
            scheme = tagged;
        }
    } else if (status != Status::MetadataNotFound) {
        return status;
    }
    status = scalarByTag(m_database, MetadataTag::DataType, PXMetadataUInt32, code);
    // The result of the data-type conversion is ignored, so an unrecognised code is no error and
    // the type stays as it was.
    if (status == Status::Ok)
        (void)sampleTypeOfDataTypeCode(code, type);
    else if (status != Status::MetadataNotFound)
        return status;
    // Rebuilding bands of mixed types without a data-type tag would give bands of no type.
    if (bands == 0 || !isKnownSampleType(type))
        return Status::UnsupportedSampleSize;

    BitsPlan plan;
    status = planBits(m_database, bands, type, plan);
    if (status != Status::Ok)
        return status;
    // The pixel is assigned only after construction and applyBits succeed. An exception from the
    // library becomes its status, and the caller's pixel is not changed.
    try {
        PXIPixel rebuilt(scheme, bands, type);
        applyBits(plan, rebuilt);
        pixel = rebuilt;
    } catch (const PXUtilException& e) {
        return e.status();
    }
    return Status::Ok;
}

// Both tags are read first as scalars. If either reports MetadataWrongShape, both are read again
// as vectors. So a scalar window with a vector level fails at the vector read of the window.
int PXIMetadataView::dynamicRange(PXIPixel& minimum, PXIPixel& maximum) const {
    if (minimum.numBands() != maximum.numBands())
        return Status::OutOfRange;
    const std::uint16_t bands = minimum.numBands();

    double window = 0, level = 0;
    const double* windows = nullptr; // one per band when not null, else the two scalars
    const double* levels = nullptr;
    const int windowStatus = float64ByTag(MetadataTag::DynamicRangeWindow, window);
    const int levelStatus = float64ByTag(MetadataTag::DynamicRangeLevel, level);
    if (windowStatus != Status::Ok || levelStatus != Status::Ok) {
        // When neither read failed on shape, the window's failure is returned in preference to the
        // level's.
        if (windowStatus != Status::MetadataWrongShape && levelStatus != Status::MetadataWrongShape)
            return windowStatus != Status::Ok ? windowStatus : levelStatus;
        int length = 0;
        int status = float64VectorByTag(MetadataTag::DynamicRangeWindow, windows, length);
        if (status != Status::Ok)
            return status;
        if (length != bands)
            return Status::MetadataWrongShape;
        status = float64VectorByTag(MetadataTag::DynamicRangeLevel, levels, length);
        if (status != Status::Ok)
            return status;
        if (length != bands)
            return Status::MetadataWrongShape;
    }

    // The range ends are checked only after the tags, so a missing or ill-shaped tag is reported
    // before a mismatch between the two pixels.
    if (const int status = checkRangeEnds(minimum, maximum); status != Status::Ok)
        return status;
    for (std::uint16_t band = 0; band < bands; ++band) {
        double low = 0, high = 0;
        // Per-band vectors are used when the vector branch ran; otherwise every band gets the same
        // scalar window and level.
        if (windows != nullptr)
            windowLevelToRange(valueAt<double>(windows, band), valueAt<double>(levels, band), low,
                               high);
        else
            windowLevelToRange(window, level, low, high);
        minimum.sample(band).setValueFromDouble(low);
        maximum.sample(band).setValueFromDouble(high);
    }
    return Status::Ok;
}

int PXIMetadataView::backgroundPixel(PXIPixel& pixel) const {
    // The 8-bit background tag is a fallback only when the general tag is absent and the pixel is
    // unsigned 8-bit. In every other case the general tag is read, and its absence gives
    // MetadataNotFound.
    const bool uint8Tag =
        !m_database.hasTag(MetadataTag::Background) && pixel.sampleType() == PXSampleTypeUInt8;
    return readPackedPixel(
        m_database, uint8Tag ? MetadataTag::BackgroundUInt8 : MetadataTag::Background, pixel);
}

int PXIMetadataView::noDataPixel(PXIPixel& pixel) const {
    return readPackedPixel(m_database, MetadataTag::NoData, pixel);
}

int PXIMetadataView::lookupTable(const PXIPixel& pixel,
                                 std::unique_ptr<PXIPixelLookupTable>& table) const {
    // Reset first so that every failure hands back null, and an absent palette returns Ok with
    // null.
    table.reset();
    const PXIMetadataEntry* entry = nullptr;
    if (m_database.findByTag(MetadataTag::LookupTable, entry) != Status::Ok)
        return Status::Ok;

    const PXSampleType type = pixel.sampleType();
    const int valueType = valueTypeOfSampleType(type);
    int numDimensions = 0;
    const int* dimensions = nullptr;
    const void* data = entry->arrayData(numDimensions, dimensions);
    // The dimension count is tested before dimensions is dereferenced below.
    if (numDimensions != 2 || valueType == 0 || entry->valueType() != valueType)
        return Status::MetadataWrongDimensions;
    const int bands = dimensions[0];
    const int entries = dimensions[1];
    if (bands < 1 || bands > std::numeric_limits<std::uint16_t>::max() || entries < 1)
        return Status::MetadataWrongDimensions;
    // The size is computed in 64 bits. Even 65535 bands times 2147483647 entries times 8 bytes,
    // about 1.1e15, fits without overflow. It must equal the entry's data size exactly.
    const std::uint64_t size =
        std::uint64_t(bands) * std::uint64_t(entries) * sampleTypeBytes(type);
    if (data == nullptr || size != entry->dataSize())
        return Status::MetadataWrongDimensions;

    // The table is moved into the caller's pointer only after its own entry size matches, so a
    // failure inside leaves the pointer null.
    return statusOf([&] {
        const PXIPixel layout(lookupTableScheme(pixel, bands), static_cast<std::uint16_t>(bands),
                              type);
        auto made = std::make_unique<PXIPixelLookupTable>(layout, std::uint32_t(entries));
        if (made->entriesSizeBytes() != size)
            return Status::MetadataWrongDimensions;
        made->setEntries(data);
        table = std::move(made);
        return Status::Ok;
    });
}

int PXIMetadataView::geoCoordinates(PXIGeoCoordinates& geo) const {
    const double* origin = nullptr;
    int length = 0;
    int status = float64VectorByTag(MetadataTag::XYOrigin, origin, length);
    if (status != Status::Ok)
        return status;
    if (length != 2)
        return Status::MetadataWrongDimensions;
    double xResolution = 0, yResolution = 0;
    if ((status = float64ByTag(MetadataTag::XResolution, xResolution)) != Status::Ok ||
        (status = float64ByTag(MetadataTag::YResolution, yResolution)) != Status::Ok)
        return status;
    // A zero x resolution is replaced by 1, so the coordinates never get a zero pixel width.
    if (xResolution == 0)
        xResolution = 1;
    // Stored negated: a north-up image keeps a positive value, and a negative one is an image
    // whose rows run north, which is where they are placed.
    yResolution = yResolution == 0 ? -1 : -yResolution;

    // Rotations are read only when both tags exist. One rotation tag alone is ignored and both
    // stay 0.
    double xRotation = 0, yRotation = 0;
    if (m_database.hasTag(MetadataTag::XRotation) && m_database.hasTag(MetadataTag::YRotation)) {
        if ((status = float64ByTag(MetadataTag::XRotation, xRotation)) != Status::Ok ||
            (status = float64ByTag(MetadataTag::YRotation, yRotation)) != Status::Ok)
            return status;
    }
    // The WKT text is optional: when its tag is absent, a null pointer is passed on.
    const char* wkt = nullptr;
    if (m_database.hasTag(MetadataTag::Wkt) &&
        (status = stringByTag(MetadataTag::Wkt, wkt)) != Status::Ok)
        return status;

    // Built into a local and then moved, so a throwing constructor leaves the caller's coordinates
    // unchanged.
    try {
        PXIGeoCoordinates read(valueAt<double>(origin, 0), valueAt<double>(origin, 1), xResolution,
                               yResolution, xRotation, yRotation, wkt);
        geo = std::move(read);
    } catch (const PXUtilException& e) {
        return e.status();
    }
    return Status::Ok;
}

int PXIMetadataView::modifications(PXModificationFlags& flags) const {
    const char* text = nullptr;
    const int status = stringByTag(MetadataTag::Modifications, text);
    // The flags are parsed only from a text entry that was found, and are left unchanged
    // otherwise.
    if (status == Status::Ok)
        flags = modificationFlagsOfText(text);
    return status;
}

} // namespace Parvix
