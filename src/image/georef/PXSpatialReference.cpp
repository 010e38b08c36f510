/*
 * Turns coordinate system texts, EPSG codes and image system texts into WKT through GDAL, and
 * reads a WKT's EPSG code, root name and unit name back out. Every entry that calls GDAL or PROJ
 * holds a GeoLibraryScope, which takes the shared georeferencing mutex, sets the C numeric locale
 * and confines PROJ's file access first. Two bounded caches keep earlier results: one for user
 * input and one for EPSG examination. Both are keyed by the full input text and guarded by that
 * mutex. Each cache miss adds one to a process-wide lookup counter. The setters write GDAL options
 * or environment variables and hand data folders to the PROJ file guard.
 */
#include "image/georef/PXSpatialReference.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen_internal.h"
#include "image/georef/PXGeoLibraryScope_internal.h"
#include "image/georef/PXGeoLookupCount_internal.h"
#include "image/georef/PXProjFileGuard.h"
#include "platform/locale/AsciiCase.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace Parvix {

namespace georef {

// The lock comes first and the locale second, so the scope's status reports whether the numeric
// locale became "C". guardProjFiles then runs before any library call made under the scope.
GeoLibraryScope::GeoLibraryScope()
    : m_lock(&geoLibraryMutex()), m_status(m_locale.set(LC_NUMERIC, "C")) {
    guardProjFiles();
}

namespace {

// Counts the lookups that went past the caches to GDAL; geoLookupCount reads it.
std::atomic<std::uint64_t> g_lookups{0};

// Texts come from files and servers: a cache that kept every one would grow without end. A cache
// that reaches either limit starts again empty, so that the texts in use now are the ones kept.
constexpr std::size_t kCacheEntries = 1024;
// 8 MiB, counted as the bytes of keys plus values.
constexpr std::size_t kCacheBytes = std::size_t(8) << 20;

// A code of -1 means the examination found no EPSG code. The status stays GeoWktUnusable unless
// examineEpsg reaches its last step.
struct EpsgRecord {
    int code = -1;
    bool exact = false;
    int status = Status::GeoWktUnusable;
};

// A map that grows up to its limits; a stored record may be updated in place.
template <class Value>
class BoundedCache {
public:
    const Value* find(const std::string& key) const {
        const auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    // An update stores only the growth: new size minus old size, or 0 when the value shrinks. Old
    // 100 bytes and new 300 gives 200, kept only if it fits the remaining budget; otherwise the
    // old value stays. A shrink leaves the byte count as it was.
    void store(const std::string& key, const Value& value) {
        if (const auto it = m_map.find(key); it != m_map.end()) {
            const std::size_t grown =
                bytesOf(value) - std::min(bytesOf(value), bytesOf(it->second));
            if (grown <= kCacheBytes - m_bytes) {
                m_bytes += grown;
                it->second = value;
            }
            return;
        }
        // A new entry larger than the whole budget is never kept and clears nothing.
        const std::size_t bytes = key.size() + bytesOf(value);
        if (bytes > kCacheBytes)
            return;
        // At 1024 entries, or when the entry would pass the byte budget, everything is dropped
        // before storing. m_bytes never exceeds kCacheBytes, so the subtraction cannot wrap.
        if (m_map.size() >= kCacheEntries || bytes > kCacheBytes - m_bytes) {
            m_map.clear();
            m_bytes = 0;
        }
        m_map.emplace(key, value);
        m_bytes += bytes;
    }

private:
    static std::size_t bytesOf(const std::string& text) { return text.size(); }
    // A record is counted by its struct size, whatever its contents.
    static std::size_t bytesOf(const EpsgRecord&) { return sizeof(EpsgRecord); }

    std::map<std::string, Value> m_map;
    std::size_t m_bytes = 0;
};

// Both caches are guarded by geoLibraryMutex.
BoundedCache<std::string>& userInputCache() {
    static BoundedCache<std::string> cache;
    return cache;
}

BoundedCache<EpsgRecord>& epsgCache() {
    static BoundedCache<EpsgRecord> cache;
    return cache;
}

// Only the text passed to GDAL loses its leading space; the cache key keeps the input as given.
std::string_view withoutLeadingSpace(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

// Any form GDAL reads without opening a file or asking the network: WKT, PROJJSON, PROJ strings,
// authority codes and their URNs and URLs, the names GDAL knows ("WGS84", "CRS:84").
std::string resolveUserInput(const char* input) {
    // An empty result stands for every failure: unreadable input, a failed validation or a failed
    // export.
    OGRSpatialReference reference;
    const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
    if (reference.SetFromUserInput(input, options) != OGRERR_NONE ||
        reference.Validate() != OGRERR_NONE)
        return {};
    char* text = nullptr;
    const OGRErr exported = reference.exportToWkt(&text);
    const CplText owned(text);
    return exported == OGRERR_NONE && text ? std::string(text) : std::string();
}

// Fills the record step by step, and each early return leaves the status at GeoWktUnusable. The
// authority must be exactly four letters starting with "EPSG" in any case. A non-numeric code
// gives atoi's 0. If the EPSG import fails, the code is kept but the status is not set to Ok.
void examineEpsg(const char* wkt, EpsgRecord& record) {
    const SpatialReference reference = newSpatialReference(wkt);
    if (!reference)
        return;
    const char* authority = OSRGetAuthorityName(reference.get(), nullptr);
    const char* code = OSRGetAuthorityCode(reference.get(), nullptr);
    if (!authority || !code || !platform::startsWithAsciiCase(authority, "EPSG") ||
        std::strlen(authority) != 4)
        return;
    record.code = std::atoi(code);
    const SpatialReference definition = newSpatialReference();
    if (!definition || OSRImportFromEPSG(definition.get(), record.code) != OGRERR_NONE)
        return;
    // GDAL 3 compares systems by what they do and ignores their names; a renamed copy of a
    // definition is not the definition itself.
    const char* name = OSRGetName(reference.get());
    const char* definedName = OSRGetName(definition.get());
    record.exact = OSRIsSame(reference.get(), definition.get()) != 0 && name && definedName &&
                   std::strcmp(name, definedName) == 0;
    record.status = Status::Ok;
}

// Cuts the name to size - 1 bytes and always ends it with a null: "metre" into a buffer of 4 gives
// "met".
int copyName(const char* name, char* buffer, std::size_t size) {
    if (size == 0)
        return Status::Failure;
    const std::size_t length = std::min(std::strlen(name), size - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return Status::Ok;
}

} // namespace

std::uint64_t geoLookupCount() {
    return g_lookups.load();
}

} // namespace georef

using namespace georef;

PXMutex& geoLibraryMutex() {
    return georeferencingMutex();
}

int setGdalDataDirectory(const char* path) {
    CPLSetConfigOption("GDAL_DATA", path);
    return Status::Ok;
}

int setProjectionLibraryFile(const char* path) {
    CPLSetConfigOption("PROJSO", path);
    return Status::Ok;
}

// The entry must fit 512 bytes with its terminator. 9 + 503 + 1 = 513 rejects a 503-character
// path. Both PROJ_LIB and PROJ_DATA are set to the path.
int setProjLibEnvironment(const char* path) {
    // The size of the environment entry "PROJ_LIB=<path>" the plug-in has always allowed.
    constexpr std::size_t kEntrySize = 512;
    if (!path || std::strlen("PROJ_LIB=") + std::strlen(path) + 1 > kEntrySize)
        return Status::Failure;
    if (setenv("PROJ_LIB", path, 1) != 0 || setenv("PROJ_DATA", path, 1) != 0)
        return Status::Failure;
    // A relative folder is not looked in: it would be whichever the current one is.
    (void)addProjDataFolder(path);
    return Status::Ok;
}

// Only a null path fails; a relative or refused folder still returns Ok.
int setProjSearchPath(const char* path) {
    if (!path)
        return Status::Failure;
    (void)addProjDataFolder(path);
    return Status::Ok;
}

// Unset, GDAL finds the data it was installed with and PROJ its own database: only a folder
// that was named and is not there is a failure.
int checkGdalDataOption() {
    const char* path = CPLGetConfigOption("GDAL_DATA", nullptr);
    if (path && !pathIsDirectory(PXFilePath(path, 0)))
        return Status::GeoGdalDataNotSet;
    return Status::Ok;
}

// PROJSO only needs to exist, as a file or anything else; GDAL_DATA must be a folder.
int checkProjectionOptions() {
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    const char* path = CPLGetConfigOption("PROJSO", nullptr);
    if (path && !pathExists(PXFilePath(path, 0)))
        return Status::GeoProjLibraryNotSet;
    return Status::Ok;
}

// The input is screened before the lock is taken. Failures are cached as empty strings, which
// never count as hits, so a failing input is resolved, and counted, again on every call.
int wktFromUserInput(const char* input, std::optional<std::string>& wkt) {
    wkt.reset();
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    if (!input)
        return Status::GeoUserInputInvalid;
    // GDAL's own options keep it from files and the network, but stop neither grid nor init
    // files.
    if (const int rc = screenCoordinateSystem(input); rc != Status::Ok)
        return rc;
    const GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        const std::string key(input);
        if (const std::string* cached = userInputCache().find(key); cached && !cached->empty()) {
            wkt = *cached;
            return Status::Ok;
        }
        ++g_lookups;
        std::string resolved = resolveUserInput(std::string(withoutLeadingSpace(input)).c_str());
        userInputCache().store(key, resolved);
        if (resolved.empty())
            return Status::GeoUserInputInvalid;
        wkt = std::move(resolved);
        return Status::Ok;
    });
}

// A null text is Ok with no WKT. Text that looks like WKT is kept as it stands and only screened.
// Other text is resolved; if that fails, wkt holds the original text beside the failing status.
int wktOfImageSystem(const char* text, std::optional<std::string>& wkt) {
    wkt.reset();
    if (!text)
        return Status::Ok;
    return statusOf([&] {
        if (looksLikeWkt(text)) {
            wkt = text;
            return screenCoordinateSystem(text);
        }
        const int status = wktFromUserInput(text, wkt);
        if (status != Status::Ok)
            wkt = text;
        return status;
    });
}

// A cached record whose code is -1 is examined again and stored again on every call.
int epsgFromWkt(const char* wkt, int& code, bool& exact) {
    code = -1;
    exact = false;
    if (!wkt)
        return Status::NullPointer;
    const GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        const std::string key(wkt);
        const EpsgRecord* cached = epsgCache().find(key);
        EpsgRecord record = cached ? *cached : EpsgRecord{};
        if (record.code == -1) {
            ++g_lookups;
            examineEpsg(wkt, record);
            epsgCache().store(key, record);
        }
        code = record.code;
        exact = record.exact;
        return record.status;
    });
}

// A match that is not exact, such as a renamed copy, reports -1 with the same status.
int exactEpsgFromWkt(const char* wkt, int& code) {
    bool exact = false;
    const int rc = epsgFromWkt(wkt, code, exact);
    if (!exact)
        code = -1;
    return rc;
}

// The code is unsigned short, so only EPSG codes 0 to 65535 can be asked for.
int wktFromEpsgCode(unsigned short code, std::optional<std::string>& wkt) {
    wkt.reset();
    if (const int rc = checkGdalDataOption(); rc != Status::Ok)
        return rc;
    const GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    return statusOf([&] {
        const SpatialReference reference = newSpatialReference();
        if (reference && OSRImportFromEPSG(reference.get(), code) == OGRERR_NONE &&
            OSRValidate(reference.get()) == OGRERR_NONE) {
            const CplText text = exportedWkt(reference.get());
            if (text && *text)
                wkt = std::string(text.get());
        }
        return wkt ? Status::Ok : Status::GeoEpsgCodeInvalid;
    });
}

// The scope is taken even for bad arguments. Both ends of the buffer are cleared so that any
// failure leaves an empty string. The name is the root's first child: for PROJCS["UTM 33N",...] it
// is "UTM 33N".
int wktRootName(const char* wkt, char* buffer, std::size_t size) {
    const GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    if (buffer && size > 0)
        buffer[0] = buffer[size - 1] = '\0';
    if (!wkt || !buffer || size == 0)
        return Status::GeoWktUnusable;
    return statusOf([&] {
        OGRSpatialReference reference;
        if (!importWkt(reference, wkt) || !reference.GetRoot() ||
            reference.GetRoot()->GetChildCount() < 1)
            return Status::GeoWktUnusable;
        return copyName(reference.GetRoot()->GetChild(0)->GetValue(), buffer, size);
    });
}

// An empty WKT is refused. Geographic systems report their angular unit and all others their
// linear one. A missing or empty unit name gives Failure.
int wktUnitName(const char* wkt, char* buffer, std::size_t size) {
    const GeoLibraryScope scope;
    if (scope.status() != Status::Ok)
        return scope.status();
    if (buffer && size > 0)
        buffer[0] = buffer[size - 1] = '\0';
    if (!wkt || !*wkt || !buffer || size == 0)
        return Status::GeoWktUnusable;
    const SpatialReference reference = newSpatialReference(wkt);
    if (!reference)
        return Status::GeoWktUnusable;
    char* name = nullptr;
    if (OSRIsGeographic(reference.get()))
        OSRGetAngularUnits(reference.get(), &name);
    else
        OSRGetLinearUnits(reference.get(), &name);
    return name && *name ? copyName(name, buffer, size) : Status::Failure;
}

} // namespace Parvix
