/*
 * Reads and writes the per-user settings as values under one key in the current user's hive. Each
 * reader resets its struct to the defaults, then, if the key exists, overwrites only the fields
 * whose values read back. Each writer creates or opens the key and writes only the fields an
 * update sets, in the order listed, stopping at the first refusal.
 */
#include "plugin/settings/PluginSettings.h"

#include "core/PXStatus.h"
#include "platform/registry/Registry.h"
#include "support/util/PXText.h"

#include <cmath>

namespace Parvix {

namespace reg = platform::registry;

namespace {

constexpr std::string_view kSettingsKey = "Software\\Parvix\\Tellura";
// What the transport text may hold, its terminating zero included.
constexpr std::size_t kTransportBytes = 128;

// The open error meaning the key is absent, which openForReading treats as Status::Ok with `found`
// false.
constexpr long kNotFound = 2;

// Opens the settings key for reading; `found` is false when it does not exist (defaults serve).
int openForReading(reg::RegKey& key, bool& found) {
    const long error =
        reg::RegKey::open(reg::Hive::CurrentUser, kSettingsKey, reg::Access::Read, key);
    found = error == 0;
    return error == 0 || error == kNotFound ? Status::Ok : Status::PluginRegistry;
}

// A failed read leaves `value` untouched; that is how a missing value keeps the default set
// before.
void readNumber(const reg::RegKey& key, std::string_view name, std::uint32_t& value) {
    std::uint32_t stored = 0;
    if (key.queryDword(name, stored) == 0)
        value = stored;
}

void readFlag(const reg::RegKey& key, std::string_view name, bool& flag) {
    std::uint32_t stored = 0;
    if (key.queryDword(name, stored) == 0)
        flag = stored != 0;
}

// `settings` from their defaults, changed by `read` from the stored values when the key exists.
template <class Settings, class Read>
int readSettings(Settings& settings, Read&& read) {
    // Reset first, so missing values or a missing key give defaults instead of whatever the
    // caller's struct held.
    settings = Settings{};
    reg::RegKey key;
    bool found = false;
    if (const int status = openForReading(key, found); status != Status::Ok || !found)
        return status;
    read(key);
    return Status::Ok;
}

bool writeNumber(reg::RegKey& key, std::string_view name, const std::optional<std::uint32_t>& v) {
    // An unset field counts as success and writes nothing.
    return !v || key.setDword(name, *v) == 0;
}

template <class Write>
int writeSettings(Write&& write) {
    reg::RegKey key;
    if (reg::RegKey::create(reg::Hive::CurrentUser, kSettingsKey, key) != 0)
        return Status::PluginRegistry;
    // The && chains short-circuit. After a refused value the later ones are not written, though
    // the earlier ones stay stored.
    return write(key) ? Status::Ok : Status::PluginRegistry;
}

} // namespace

std::string settingsRefusal() {
    reg::RegKey key;
    bool found = false;
    // Empty when the key opens or is missing; otherwise whatever text the registry layer last
    // recorded for its refusal.
    return openForReading(key, found) == Status::Ok ? std::string() : reg::lastRegistryRefusal();
}

std::uint32_t breakpointOfThreshold(float threshold) {
    // Truncating the product turned a stored 3900 read as 0.39f into 3899 at the next write.
    const double scaled = std::nearbyint(double(threshold) * 10000.0);
    // Zero, negatives and NaN all fail this test and store 0.
    if (!(scaled > 0.0))
        return 0;
    // Products at or above the 32-bit maximum, infinity included, store 0xFFFFFFFF.
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(scaled);
}

int readMeasureSettings(MeasureSettings& settings) {
    return readSettings(settings, [&](const reg::RegKey& key) {
        readNumber(key, "MeasureDisplayUnits", settings.displayUnit);
        readNumber(key, "MeasureGeoUnits", settings.imageUnit);
        readFlag(key, "MeasureLatLon", settings.latLon);
        readFlag(key, "MeasureMGRS", settings.mgrs);
        readFlag(key, "MeasureNative", settings.native);
        readFlag(key, "MeasurePixel", settings.pixel);
    });
}

int readServerSettings(ServerSettings& settings) {
    return readSettings(settings, [&](const reg::RegKey& key) {
        // With no stored value, 10000 gives the default threshold 1.0; a stored 3900 reads back as
        // 0.39.
        std::uint32_t breakpoint = 10000;
        readNumber(key, "BestQualityBreakpoint", breakpoint);
        settings.qualityThreshold = float(double(breakpoint) / 10000.0);
        std::uint32_t size = 0;
        readNumber(key, "TargetDownloadSize", size);
        // The writer stores the int32 as its 32-bit pattern, and this conversion turns it back, so
        // a stored 0xFFFFFFFF reads as -1.
        settings.targetSize = std::int32_t(size);
        std::string transport;
        if (key.queryString("TransportFormat", transport, kTransportBytes) != 0)
            transport.clear();
        // Equal to "quickest" in any letter case, or empty from a failed read, becomes "jpeg".
        if (transport.empty() || equalsIgnoringCase(transport, "quickest"))
            transport = "jpeg";
        settings.transport = std::move(transport);
    });
}

int readDownloadSettings(DownloadSettings& settings) {
    return readSettings(settings, [&](const reg::RegKey& key) {
        readNumber(key, "DownloadTimeLimit", settings.timeLimitSeconds);
        readNumber(key, "DownloadSizeLimitMB", settings.sizeLimitMiB);
    });
}

int readDecodeSettings(DecodeSettings& settings) {
    return readSettings(settings, [&](const reg::RegKey& key) {
        readNumber(key, "DecodeMemoryLimitMB", settings.memoryLimitMiB);
    });
}

int writeMeasureSettings(const MeasureSettingsUpdate& update) {
    return writeSettings([&](reg::RegKey& key) {
        const auto number = [&](std::string_view name, const std::optional<std::uint32_t>& v) {
            return writeNumber(key, name, v);
        };
        const auto flag = [&](std::string_view name, const std::optional<bool>& v) {
            // Flags are stored as 1 or 0; readFlag takes any nonzero value as true.
            return !v || key.setDword(name, *v ? 1 : 0) == 0;
        };
        return number("MeasureDisplayUnits", update.displayUnit) &&
               number("MeasureGeoUnits", update.imageUnit) &&
               flag("MeasureLatLon", update.latLon) && flag("MeasureMGRS", update.mgrs) &&
               flag("MeasureNative", update.native) && flag("MeasurePixel", update.pixel);
    });
}

int writeServerSettings(const ServerSettingsUpdate& update) {
    return writeSettings([&](reg::RegKey& key) {
        if (update.qualityThreshold &&
            key.setDword("BestQualityBreakpoint",
                         breakpointOfThreshold(*update.qualityThreshold)) != 0)
            return false;
        if (update.targetSize &&
            key.setDword("TargetDownloadSize", std::uint32_t(*update.targetSize)) != 0)
            return false;
        return !update.transport || key.setString("TransportFormat", *update.transport) == 0;
    });
}

int writeDownloadSettings(const DownloadSettingsUpdate& update) {
    return writeSettings([&](reg::RegKey& key) {
        return writeNumber(key, "DownloadTimeLimit", update.timeLimitSeconds) &&
               writeNumber(key, "DownloadSizeLimitMB", update.sizeLimitMiB);
    });
}

} // namespace Parvix
