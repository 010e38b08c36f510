/*
 * Translates between a TIFF directory's GeoTIFF tags and metadata-database entries, in both
 * directions. Reading stores each geo key as a "GEOTIFF_NUM::<id>::<name>" entry, plus a
 * value-name text for single-short keys, then derives PXIGeoCoordinates from the pixel scale and
 * tie point or from the transformation matrix and attaches the directory's WKT. Writing reverses
 * this: coordinates become a matrix or a scale and tie point, and keys are rebuilt from the
 * numbered entries, or from the WKT tag when there are none. The WKT helpers chain the two through
 * a scratch directory, and libgeotiff's name lookups run under geoLibraryMutex.
 */
#include "image/georef/PXGeoTiffMetadata.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffWkt.h"
#include "image/georef/PXIGeoKeyList.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/georef/PXSpatialReference.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "support/lock/PXMutex.h"

#include <geotiff.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace Parvix {

namespace {

// Prefix of entries that carry a key's values by number; kCharPrefix entries carry the name of a
// one-value short key's value.
constexpr std::string_view kNumPrefix = "GEOTIFF_NUM::";
constexpr std::string_view kCharPrefix = "GEOTIFF_CHAR::";
// GTRasterTypeGeoKey; with no entry for it, rasterType assumes PixelIsArea (1).
constexpr std::uint16_t kRasterTypeKey = 1025;
constexpr int kPixelIsArea = 1;

// libgeotiff's names of keys and values (copied: an unknown one lives in a shared buffer).
std::string keyName(std::uint16_t id) {
    // The name is copied into the returned string while the lock is still held, before another
    // lookup can reuse the shared buffer.
    PXMutexLock lock(&geoLibraryMutex());
    const char* name = GTIFKeyName(static_cast<geokey_t>(id));
    return name ? name : "";
}

std::string valueName(std::uint16_t id, int value) {
    PXMutexLock lock(&geoLibraryMutex());
    const char* name = GTIFValueName(static_cast<geokey_t>(id), value);
    return name ? name : "";
}

int writeKey(PXIMetadataEditor& editor, const PXIGeoKey& key) {
    const std::string name = keyName(key.id);
    const std::string entry = std::string(kNumPrefix) + std::to_string(key.id) + "::" + name;
    // Key 1025 with value 1 gives "GEOTIFF_NUM::1025::GTRasterTypeGeoKey" = {1} and
    // "GEOTIFF_CHAR::GTRasterTypeGeoKey" = valueName(1025, 1). Types other than short, double and
    // ASCII are skipped without error.
    if (key.type == PXTiffShort) {
        std::vector<std::uint16_t> values(key.count);
        // key.values holds raw bytes, two per short; copying avoids reading a byte buffer as
        // 16-bit values in place.
        std::memcpy(values.data(), key.values.data(), values.size() * 2);
        if (const int rc = editor.setUInt16VectorByName(entry, values.data(), key.count))
            return rc;
        if (key.count == 1)
            return editor.setStringByName(std::string(kCharPrefix) + name,
                                          valueName(key.id, values[0]).c_str());
        return Status::Ok;
    }
    if (key.type == PXTiffDouble) {
        std::vector<double> values(key.count);
        std::memcpy(values.data(), key.values.data(), values.size() * 8);
        return editor.setFloat64VectorByName(entry, values.data(), key.count);
    }
    if (key.type == PXTiffAscii)
        return editor.setStringByName(entry, reinterpret_cast<const char*>(key.values.data()));
    return Status::Ok;
}

int rasterType(const PXIMetadataDatabase& database) {
    const PXIMetadataView view(database);
    int type = kPixelIsArea;
    int value = 0;
    // Built by appending: g++ 12 at -O2 misreads `string + string` of these as overrunning one.
    std::string bare(kNumPrefix);
    bare += std::to_string(kRasterTypeKey);
    // The named form is read second, so it wins when both entries exist.
    if (view.intByName(bare, value) == Status::Ok)
        type = value;
    if (view.intByName(bare + "::GTRasterTypeGeoKey", value) == Status::Ok)
        type = value;
    return type;
}

// The geo coordinates the directory's tags give, or none.
std::optional<PXIGeoCoordinates> tiedCoordinates(const PXITiffDirectory& directory) {
    // A pixel scale with nonzero x and y takes precedence; if the tie point is then missing or
    // short, the matrix is not tried. Tie (10, 20, 0, 500000, 4000000, 0) with scale (30, 30)
    // gives x = 500000 - 10*30 = 499700 and y = 4000000 - 20*(-30) = 4000600.
    const PXITiffEntry* scale = directory.find(kTiffModelPixelScale);
    if (scale && scale->count() >= 2 && scale->valueAsDouble(0) != 0 &&
        scale->valueAsDouble(1) != 0) {
        const PXITiffEntry* tie = directory.find(kTiffModelTiePoint);
        if (!tie || tie->count() < 6)
            return std::nullopt;
        const double xResolution = scale->valueAsDouble(0);
        // The scale's y counts as a southward step whatever its sign, so rows always run south
        // here.
        const double yResolution = -std::abs(scale->valueAsDouble(1));
        return PXIGeoCoordinates(tie->valueAsDouble(3) - tie->valueAsDouble(0) * xResolution,
                                 tie->valueAsDouble(4) - tie->valueAsDouble(1) * yResolution,
                                 xResolution, yResolution, 0, 0);
    }
    // Row-major 4x4: elements 0, 1 and 3 are the map x row, 4, 5 and 7 the map y row, matching the
    // world-file formula.
    const PXITiffEntry* matrix = directory.find(kTiffModelTransformation);
    if (matrix && matrix->count() == 16)
        return PXIGeoCoordinates(matrix->valueAsDouble(3), matrix->valueAsDouble(7),
                                 matrix->valueAsDouble(0), matrix->valueAsDouble(5),
                                 matrix->valueAsDouble(1), matrix->valueAsDouble(4));
    return std::nullopt;
}

// Moves the tie point by half a pixel along both pixel axes (sign 1: from the corner of the
// upper-left pixel to its centre, -1 back): a rotated grid's pixel axes are not the map's.
void shiftByHalfPixel(PXIGeoCoordinates& geo, double sign) {
    // With resolutions 30 and -30 and no rotation, sign 1 moves x by +15 and y by -15.
    geo.setX(geo.x() + sign * (geo.xResolution() + geo.xRotation()) / 2);
    geo.setY(geo.y() + sign * (geo.yRotation() + geo.yResolution()) / 2);
}

void insertDoubles(PXITiffDirectory& directory, std::uint16_t tag,
                   std::initializer_list<double> values) {
    (void)directory.insert(
        std::make_unique<PXITiffEntry>(tag, PXTiffDouble, values.size(), std::data(values)));
}

// The key id after the prefix: its decimal digits up to the first other character.
std::optional<std::uint16_t> keyIdOf(std::string_view name) {
    // Parsing stops at the "::" after the id: "GEOTIFF_NUM::3072::ProjectedCSTypeGeoKey" gives
    // 3072. An id above 65535 is out of range and gives none. The caller has already checked the
    // prefix.
    std::uint16_t id = 0;
    const char* first = name.data() + kNumPrefix.size();
    const auto [end, error] = std::from_chars(first, name.data() + name.size(), id);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return id;
}

// The key an entry gives; null for an entry that is no key, Status::Failure for a key entry
// whose values no key can hold.
int keyOf(const PXIMetadataEntry& entry, std::unique_ptr<PXIGeoKey>& key) {
    key.reset();
    const std::string& name = entry.name();
    std::optional<std::uint16_t> id;
    // These three GEO:: names map to fixed key ids.
    if (name.starts_with(kNumPrefix))
        id = keyIdOf(name);
    else if (name == "GEO::ModelTypeGeoKey")
        id = 1024;
    else if (name == "GEO::ProjectedCSTypeGeoKey")
        id = 3072;
    else if (name == "GEO::PCSCitationGeoKey")
        id = 3073;
    if (!id)
        return Status::Ok;
    int dimensions = 0;
    const int* lengths = nullptr;
    const void* data = entry.arrayData(dimensions, lengths);
    // A value with no dimensions counts as one; otherwise count is the product of its lengths.
    std::uint64_t count = 1;
    for (int d = 0; d < dimensions; ++d)
        count *= static_cast<std::uint64_t>(lengths[d]);
    auto made = std::make_unique<PXIGeoKey>();
    made->id = *id;
    switch (entry.valueType()) {
    case PXMetadataUInt16:
    case PXMetadataInt16:
        made->type = PXTiffShort;
        made->values.assign(static_cast<const std::uint8_t*>(data),
                            static_cast<const std::uint8_t*>(data) + count * 2);
        break;
    case PXMetadataFloat64:
        made->type = PXTiffDouble;
        made->values.assign(static_cast<const std::uint8_t*>(data),
                            static_cast<const std::uint8_t*>(data) + count * 8);
        break;
    case PXMetadataAscii: {
        // Only the first string is used, and count becomes its length plus the terminator.
        const char* text = count > 0 ? static_cast<const char* const*>(data)[0] : "";
        count = std::strlen(text) + 1;
        made->type = PXTiffAscii;
        made->values.assign(text, text + count);
        break;
    }
    default:
        return Status::Failure;
    }
    // A key's count is 16-bit, so an entry with no values or with more than 65535 cannot become a
    // key.
    if (count == 0 || count > std::numeric_limits<std::uint16_t>::max())
        return Status::Failure;
    made->count = static_cast<std::uint16_t>(count);
    key = std::move(made);
    return Status::Ok;
}

} // namespace

int metadataFromGeoTiffDirectory(const PXITiffDirectory& directory, PXIMetadataDatabase& database) {
    return statusOf([&] {
        PXIGeoKeyList keys;
        if (const int rc = keys.readKeys(directory))
            return rc;
        PXIMetadataEditor editor(database);
        // Keys are written first so that rasterType below sees the raster type this directory
        // gives.
        for (const auto& key : keys.keys())
            if (const int rc = writeKey(editor, *key))
                return rc;
        std::optional<PXIGeoCoordinates> geo = tiedCoordinates(directory);
        if (!geo)
            return Status::Ok;
        // PXIGeoCoordinates place x and y at the centre of pixel (0, 0), while a PixelIsArea tie
        // point names its corner.
        if (rasterType(database) == kPixelIsArea)
            shiftByHalfPixel(*geo, 1);
        std::optional<std::string> wkt;
        (void)wktFromGeoTiffDirectory(directory, wkt);
        if (wkt)
            geo->setWKT(wkt->c_str());
        return editor.setGeoCoordinates(*geo);
    });
}

int geoTiffDirectoryFromMetadata(const PXIMetadataDatabase& database, PXITiffDirectory& directory) {
    return statusOf([&] {
        const PXIMetadataView view(database);
        PXIGeoCoordinates geo;
        if (view.geoCoordinates(geo) == Status::Ok) {
            // Back from the pixel centre to the corner that PixelIsArea tie points name.
            if (rasterType(database) == kPixelIsArea)
                shiftByHalfPixel(geo, -1);
            // A pixel scale's y is the map's step southward per row, and GDAL reads a negative
            // one as north-up all the same: rows that run north need the matrix.
            if (geo.xRotation() != 0 || geo.yRotation() != 0 || geo.yResolution() > 0) {
                insertDoubles(directory, kTiffModelTransformation,
                              {geo.xResolution(), geo.xRotation(), 0, geo.x(), geo.yRotation(),
                               geo.yResolution(), 0, geo.y(), 0, 0, 0, 0, 0, 0, 0, 1});
            } else {
                // Stored positive: a y resolution of -30 becomes a scale of 30, with a z scale of
                // 0.
                insertDoubles(directory, kTiffModelPixelScale,
                              {geo.xResolution(), -geo.yResolution(), 0});
                insertDoubles(directory, kTiffModelTiePoint, {0, 0, 0, geo.x(), geo.y(), 0});
            }
        }
        PXIGeoKeyList keys;
        // One unusable key entry fails the whole conversion; entries that are not keys are passed
        // over.
        for (int i = 0; i < database.count(); ++i) {
            const PXIMetadataEntry* entry = nullptr;
            if (database.entryAt(i, entry) != Status::Ok || !entry)
                continue;
            std::unique_ptr<PXIGeoKey> key;
            if (const int rc = keyOf(*entry, key))
                return rc;
            if (key)
                keys.insert(std::move(key));
        }
        // Keys taken from entries take precedence; the WKT tag is converted only when there are
        // none.
        if (keys.count() > 0)
            return keys.writeKeys(directory);
        if (!database.hasTag(MetadataTag::Wkt))
            return Status::Ok;
        const char* wkt = nullptr;
        if (const int rc = view.stringByTag(MetadataTag::Wkt, wkt))
            return rc;
        return geoTiffKeysFromWkt(wkt, directory);
    });
}

int wktFromGeoTiffMetadata(const PXIMetadataDatabase& database, std::optional<std::string>& wkt) {
    PXITiffDirectory directory;
    // The database is first turned into GeoTIFF tags, and the WKT is then read back from them.
    if (const int rc = geoTiffDirectoryFromMetadata(database, directory))
        return rc;
    return wktFromGeoTiffDirectory(directory, wkt);
}

int geoTiffMetadataFromWkt(const char* wkt, PXIMetadataDatabase& database) {
    PXITiffDirectory directory;
    if (const int rc = geoTiffKeysFromWkt(wkt, directory))
        return rc;
    return metadataFromGeoTiffDirectory(directory, database);
}

// Any one of these seven tags counts.
bool hasGeoTiffTags(const PXITiffDirectory& directory) {
    for (const std::uint16_t tag :
         {kTiffModelPixelScale, kTiffIntergraphMatrix, kTiffModelTiePoint, kTiffModelTransformation,
          kTiffGeoKeyDirectory, kTiffGeoDoubleParams, kTiffGeoAsciiParams})
        if (directory.find(tag))
            return true;
    return false;
}

bool hasGeoTiffKeyEntries(const PXIMetadataDatabase& database) {
    for (int i = 0; i < database.count(); ++i) {
        const PXIMetadataEntry* entry = nullptr;
        // Either prefix marks an entry that this file's readers wrote.
        if (database.entryAt(i, entry) == Status::Ok && entry &&
            (entry->name().starts_with(kNumPrefix) || entry->name().starts_with(kCharPrefix)))
            return true;
    }
    return false;
}

} // namespace Parvix
