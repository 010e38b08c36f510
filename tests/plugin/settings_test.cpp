/*
 * Tests the plugin's settings against a registry kept in a per-test temporary directory. The reads
 * are checked with no key stored, with stored texts and numbers, and with a user hive that cannot
 * be parsed. Writes are checked to leave alone the fields they do not set, and thresholds are
 * checked to survive the trip through their stored whole-number form. The install folder is
 * checked to come from the registered control library. Each test points TELLURA_REGISTRY_ROOT at
 * its own TempDir. storeText and storeNumber put values under kKey, and stored reads them back
 * without going through the settings code.
 */
#include "StoredSettings.h"
#include "core/PXStatus.h"
#include "platform/registry/Registry.h"
#include "plugin/PluginIds.h"
#include "plugin/settings/InstallPaths.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"
#include "support/path/PXFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Parvix {
namespace {

namespace reg = platform::registry;

// The key the settings code reads and writes; stored opens it in the current-user hive.
constexpr const char* kKey = test::kSettingsKey;
using test::storeNumber;
using test::storeText;

class SettingsTest : public testing::Test {
protected:
    // Declared before root, so the directory exists before the variable names it. Members are
    // destroyed in reverse order, so the variable is restored before the directory goes away.
    fixtures::TempDir dir;
    fixtures::ScopedEnvironment root{"TELLURA_REGISTRY_ROOT", dir.path().c_str()};

    // Reads the raw DWORD, so tests check the stored form (7500 for a 0.75 threshold) rather than
    // what a settings read converts it to. EXPECT is used because gtest's ASSERT macros only work
    // in functions returning void.
    std::uint32_t stored(std::string_view name) {
        reg::RegKey key;
        // Starts non-zero, so a query that writes nothing cannot pass as a stored 0.
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(reg::RegKey::open(reg::Hive::CurrentUser, kKey, reg::Access::Read, key), 0);
        EXPECT_EQ(key.queryDword(name, value), 0);
        return value;
    }
};

// Fields are preset to values other than their defaults (latLon false, displayUnit 4, download
// limits 1), so a read that left a field untouched would fail below.
TEST_F(SettingsTest, WithoutAKeyEverySettingHasItsDefault) {
    MeasureSettings measure;
    measure.latLon = false;
    measure.displayUnit = 4;
    ASSERT_EQ(readMeasureSettings(measure), Status::Ok);
    EXPECT_EQ(measure.displayUnit, UnitCode::ImagePixels);
    EXPECT_EQ(measure.imageUnit, UnitCode::ImagePixels);
    EXPECT_TRUE(measure.latLon);
    EXPECT_FALSE(measure.mgrs || measure.native || measure.pixel);
    ServerSettings server;
    ASSERT_EQ(readServerSettings(server), Status::Ok);
    EXPECT_EQ(server.qualityThreshold, 1.0f);
    EXPECT_EQ(server.targetSize, 0);
    EXPECT_EQ(server.transport, "jpeg");
    DownloadSettings download{1, 1};
    ASSERT_EQ(readDownloadSettings(download), Status::Ok);
    // 4 hours is 14400 seconds, and 16 GiB is 16384 MiB.
    EXPECT_EQ(download.timeLimitSeconds, 4u * 60 * 60);
    EXPECT_EQ(download.sizeLimitMiB, 16u * 1024);
}

TEST_F(SettingsTest, TransportTextsReadAsStoredOrAsJpeg) {
    // An unknown text and an empty one both fall back to "jpeg". Known texts keep their case as
    // written, so "JPEG" stays upper-case.
    const std::pair<const char*, const char*> cases[] = {
        {"QUICKEST", "jpeg"}, {"", "jpeg"}, {"native", "native"}, {"JPEG", "JPEG"}};
    for (const auto& [storedText, read] : cases) {
        storeText("TransportFormat", storedText);
        ServerSettings server;
        ASSERT_EQ(readServerSettings(server), Status::Ok);
        EXPECT_EQ(server.transport, read) << storedText;
    }
    // A text longer than the setting may hold counts as missing.
    storeText("TransportFormat", std::string(200, 'n'));
    ServerSettings server;
    ASSERT_EQ(readServerSettings(server), Status::Ok);
    EXPECT_EQ(server.transport, "jpeg");
}

TEST_F(SettingsTest, WritesKeepWhatTheyDoNotChange) {
    // The second write names only pixel, yet the read below still finds displayUnit 3 and mgrs
    // from the first.
    ASSERT_EQ(writeMeasureSettings({.displayUnit = 3, .mgrs = true}), Status::Ok);
    ASSERT_EQ(writeMeasureSettings({.pixel = true}), Status::Ok);
    MeasureSettings measure;
    ASSERT_EQ(readMeasureSettings(measure), Status::Ok);
    EXPECT_EQ(measure.displayUnit, 3u);
    EXPECT_TRUE(measure.mgrs && measure.pixel && measure.latLon);
    EXPECT_EQ(stored("MeasureMGRS"), 1u);
    ASSERT_EQ(
        writeServerSettings(
            {.qualityThreshold = 0.75f, .targetSize = 2048, .transport = std::string("native")}),
        Status::Ok);
    // The threshold is stored scaled by 10000: 0.75 becomes 7500.
    EXPECT_EQ(stored("BestQualityBreakpoint"), 7500u);
    EXPECT_EQ(stored("TargetDownloadSize"), 2048u);
    ServerSettings server;
    ASSERT_EQ(readServerSettings(server), Status::Ok);
    EXPECT_EQ(server.qualityThreshold, 0.75f);
    EXPECT_EQ(server.transport, "native");
    ASSERT_EQ(writeDownloadSettings({.timeLimitSeconds = 90}), Status::Ok);
    // A size limit of 0 is stored and read back as 0, not replaced by the 16384 default.
    ASSERT_EQ(writeDownloadSettings({.sizeLimitMiB = 0}), Status::Ok);
    EXPECT_EQ(stored("DownloadTimeLimit"), 90u);
    EXPECT_EQ(stored("DownloadSizeLimitMB"), 0u);
    DownloadSettings download;
    ASSERT_EQ(readDownloadSettings(download), Status::Ok);
    EXPECT_EQ(download.timeLimitSeconds, 90u);
    EXPECT_EQ(download.sizeLimitMiB, 0u);
}

// Every stored threshold survives being read and written back unchanged; truncating the float
// product changed 570 of them (3900 read as 0.39f wrote 3899).
TEST_F(SettingsTest, EveryThresholdReadAndWrittenBackIsStoredAsItWas) {
    // Turns each breakpoint 0..10000 into the float a read would give (divided as a double, then
    // narrowed). It then converts that float back and counts any breakpoint that does not return
    // unchanged.
    int changed = 0;
    for (std::uint32_t breakpoint = 0; breakpoint <= 10000; ++breakpoint) {
        const float threshold = float(double(breakpoint) / 10000.0);
        changed += breakpointOfThreshold(threshold) != breakpoint;
    }
    EXPECT_EQ(changed, 0);
    // The same round trip through the settings code itself: store 3900, read it as a threshold,
    // write that threshold back.
    storeNumber("BestQualityBreakpoint", 3900);
    ServerSettings server;
    ASSERT_EQ(readServerSettings(server), Status::Ok);
    ASSERT_EQ(writeServerSettings({.qualityThreshold = server.qualityThreshold}), Status::Ok);
    EXPECT_EQ(stored("BestQualityBreakpoint"), 3900u);
}

TEST_F(SettingsTest, AHiveThatCannotBeReadAnswersTheSettingsStatus) {
    storeNumber("MeasureMGRS", 1);
    // The stored number makes the user hive file exist. Every .reg file with "user" in its name is
    // then overwritten with unparsable text.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".reg" &&
            entry.path().filename().string().find("user") != std::string::npos) {
            std::ofstream(entry.path()) << "this is not a hive\n[";
        }
    MeasureSettings measure;
    // Both reads must report the failure instead of falling back to defaults.
    EXPECT_EQ(readMeasureSettings(measure), Status::PluginRegistry);
    ServerSettings server;
    EXPECT_EQ(readServerSettings(server), Status::PluginRegistry);
}

TEST_F(SettingsTest, TheInstallFolderComesFromTheMachineElseTheRegisteredLibrary) {
    PXFilePath found;
    // Nothing is registered yet, so the lookup fails.
    EXPECT_EQ(findInstallPath("gdal", found), Status::PluginRegistry);
    // The registered library's folder.
    const std::string library = dir.path() + "/lib";
    std::filesystem::create_directories(library + "/gdal");
    {
        reg::RegKey key;
        // The library's file name is the default (empty-named) value of CLSID\{id}\InprocServer32
        // under the classes root. The named subfolder is looked for beside that file.
        std::string classKey = "CLSID\\{";
        classKey.append(kControlClassId).append("}\\InprocServer32");
        ASSERT_EQ(reg::RegKey::create(reg::Hive::ClassesRoot, classKey, key), 0);
        ASSERT_EQ(key.setString("", library + "/libtellura.so"), 0);
    }
    ASSERT_EQ(findInstallPath("gdal", found), Status::Ok);
    const std::optional<std::string> native = nativeFilePath(found);
    ASSERT_TRUE(native);
    // equivalent compares filesystem entries, so different spellings of the same folder still
    // match.
    EXPECT_TRUE(std::filesystem::equivalent(*native, library + "/gdal")) << *native;
    // No proj folder exists beside the library, so this lookup still fails.
    EXPECT_EQ(findInstallPath("proj", found), Status::PluginRegistry);
}

} // namespace
} // namespace Parvix
