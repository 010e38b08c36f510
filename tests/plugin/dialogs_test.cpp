#include "PluginFixture.h"
#include "PluginSources.h"
#include "StoredSettings.h"
#include "core/PXStatus.h"
#include "platform/registry/Registry.h"
#include "plugin/resources/PluginLogo.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/ui/AboutDlg.h"
#include "plugin/ui/CMeasurementPrefs.h"
#include "plugin/ui/WX3OptionsDlg.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace reg = platform::registry;
namespace ui = platform::ui;
using test::PluginInstance;

using test::kSettingsKey;
using test::storeNumber;
using test::storeText;

std::optional<std::uint32_t> storedNumber(std::string_view name) {
    reg::RegKey key;
    std::uint32_t value = 0;
    if (reg::RegKey::open(reg::Hive::CurrentUser, kSettingsKey, reg::Access::Read, key) != 0 ||
        key.queryDword(name, value) != 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> storedText(std::string_view name) {
    reg::RegKey key;
    std::string value;
    if (reg::RegKey::open(reg::Hive::CurrentUser, kSettingsKey, reg::Access::Read, key) != 0 ||
        key.queryString(name, value, 512) != 0)
        return std::nullopt;
    return value;
}

const ui::DialogField& fieldOf(const ui::DialogRecord& record, int id) {
    for (const ui::DialogField& field : record.fields)
        if (field.id == id)
            return field;
    ADD_FAILURE() << "no field " << id;
    static const ui::DialogField none;
    return none;
}

StageRef<fixtures::SyntheticStage> smallImage() {
    return test::syntheticStage(64, 48);
}

TEST(AboutBox, ShowsTheVersionAndTheLastStatusInHexadecimal) {
    struct Case {
        const char* what;
        bool fails;
        const char* status;
    };
    for (const Case& c : {Case{"a missing file", true, "0xc5af"}, Case{"an image", false, ""}}) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        WinController& controller = *instance.controller;
        const auto image = smallImage();
        if (c.fails) {
            ASSERT_EQ(controller.setParam("src", "file:///nowhere/image.wx4"), Status::Ok);
            ASSERT_EQ(controller.open(), Status::WavixShortStream);
        } else {
            ASSERT_EQ(controller.showStage(*image), Status::Ok);
        }
        instance.ui.scriptDialog({AboutDlg::kDialogId, {}, ui::ButtonOk});
        EXPECT_EQ(controller.runCommand(PluginCommand::About), Status::Ok);
        ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
        const ui::DialogRecord& about = instance.ui.dialogRecords().back();
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        EXPECT_EQ(about.title, "About Tellura");
        EXPECT_EQ(about.picture, (ui::Size{pluginLogo().width, pluginLogo().height}));
        EXPECT_NE(std::find(about.texts.begin(), about.texts.end(), "Version 6.5.1 build 3816"),
                  about.texts.end());
        EXPECT_EQ(fieldOf(about, AboutDlg::kStatusField).text, c.status);
        EXPECT_TRUE(fieldOf(about, AboutDlg::kStatusField).readOnly);
    }
    // A negative status shows its 32-bit pattern.
    ui::HeadlessUi headless;
    EXPECT_EQ(AboutDlg(headless, ui::NoWindow, -2).statusText(), "0xfffffffe");
}

// The server options over stored settings, answered by a scripted user: what the dialog shows
// and what is stored after it.
TEST(ServerOptions, ShowsTheStoredSettingsAndStoresOnlyWhatTheUserChanged) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> breakpoint;
        std::optional<std::uint32_t> size;
        std::optional<std::string> transport;
        std::vector<ui::ScriptedValue> typed;
        int button;
        int slider;
        std::string shownSize;
        int transportIndex;
        std::optional<std::uint32_t> storedBreakpoint;
        std::optional<std::uint32_t> storedSize;
        std::optional<std::string> storedTransport;
    };
    using V = ui::ScriptedValue;
    constexpr int S = WX3OptionsDlg::kSizeField;
    constexpr int Q = WX3OptionsDlg::kQualitySlider;
    constexpr int T = WX3OptionsDlg::kTransportList;
    const Case cases[] = {
        {"0.75 shows 75", 7500, 1536, "jpeg", {}, ui::ButtonOk, 75, "1.5", 1, 7500, 1536, "jpeg"},
        // Read back as 0.53f, just below 0.53: truncation would show 52 and store 5200.
        {"5300 survives", 5300, 0, "native", {}, ui::ButtonOk, 53, "0", 0, 5300, 0, "native"},
        {"2 KB stores 2048",
         5300,
         1536,
         "jpeg",
         {V{S, "2"}},
         ui::ButtonOk,
         53,
         "1.5",
         1,
         5300,
         2048,
         "jpeg"},
        {"a fraction of a byte goes",
         {},
         {},
         {},
         {V{S, "1.0009765"}},
         ui::ButtonOk,
         100,
         "0",
         1,
         {},
         1024,
         {}},
        {"just below 2 GB",
         {},
         {},
         {},
         {V{S, "2097151.999"}},
         ui::ButtonOk,
         100,
         "0",
         1,
         {},
         2147483646,
         {}},
        // An unchanged text keeps the exact byte count it stands for.
        {"1000 bytes shown rounded",
         {},
         1000,
         {},
         {},
         ui::ButtonOk,
         100,
         "0.976562",
         1,
         {},
         1000,
         {}},
        {"moved and chosen",
         7500,
         {},
         "JPEG",
         {V::moved(Q, 40), V::chosen(T, 0)},
         ui::ButtonOk,
         75,
         "0",
         1,
         4000,
         {},
         "native"},
        {"an empty transport stays empty", {}, {}, "", {}, ui::ButtonOk, 100, "0", 1, {}, {}, ""},
        {"an unknown transport shows none",
         {},
         {},
         "wavelet",
         {},
         ui::ButtonOk,
         100,
         "0",
         -1,
         {},
         {},
         "wavelet"},
        {"a threshold beyond the slider",
         250000,
         {},
         {},
         {},
         ui::ButtonOk,
         100,
         "0",
         1,
         250000,
         {},
         {}},
        {"cancel",
         7500,
         1536,
         "jpeg",
         {V{S, "9"}, V::moved(Q, 1), V::chosen(T, 0)},
         ui::ButtonCancel,
         75,
         "1.5",
         1,
         7500,
         1536,
         "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        if (c.breakpoint)
            storeNumber("BestQualityBreakpoint", *c.breakpoint);
        if (c.size)
            storeNumber("TargetDownloadSize", *c.size);
        if (c.transport)
            storeText("TransportFormat", *c.transport);
        instance.ui.scriptDialog({WX3OptionsDlg::kDialogId, c.typed, c.button});
        EXPECT_EQ(instance.controller->runCommand(PluginCommand::ServerOptions), Status::Ok);
        EXPECT_EQ(instance.controller->lastStatus(), Status::Ok);
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
        // The record holds the answer: an unscripted field is what the dialog showed.
        const ui::DialogRecord& shown = instance.ui.dialogRecords().front();
        EXPECT_EQ(shown.title, "Corvane Server Options");
        if (c.typed.empty()) {
            EXPECT_EQ(fieldOf(shown, Q).value, c.slider);
            EXPECT_EQ(fieldOf(shown, S).text, c.shownSize);
            EXPECT_EQ(fieldOf(shown, T).selected, c.transportIndex);
        }
        EXPECT_EQ(fieldOf(shown, Q).minimum, 1);
        EXPECT_EQ(fieldOf(shown, Q).maximum, 100);
        EXPECT_EQ(fieldOf(shown, T).items, (std::vector<std::string>{"native", "jpeg"}));
        EXPECT_EQ(storedNumber("BestQualityBreakpoint"), c.storedBreakpoint);
        EXPECT_EQ(storedNumber("TargetDownloadSize"), c.storedSize);
        EXPECT_EQ(storedText("TransportFormat"), c.storedTransport);
    }
}

TEST(ServerOptions, ASizeThatCannotBeTakenKeepsTheDialogOpen) {
    struct Case {
        const char* typed;
        int message;
    };
    const Case cases[] = {
        {"-1", PluginString::DownloadSizeNegative},
        {"-0.0001", PluginString::DownloadSizeNegative},
        // 2 GB: its byte count does not fit a signed 32-bit number.
        {"2097152", PluginString::DownloadSizeTooLarge},
        {"1e300", PluginString::DownloadSizeTooLarge},
        {"nan", PluginString::DownloadSizeNotNumber},
        {"inf", PluginString::DownloadSizeNotNumber},
        {"1,5", PluginString::DownloadSizeNotNumber},
        {"", PluginString::DownloadSizeNotNumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        storeNumber("TargetDownloadSize", 4096);
        instance.ui.scriptDialog(
            {WX3OptionsDlg::kDialogId, {{WX3OptionsDlg::kSizeField, c.typed}}, ui::ButtonOk});
        instance.ui.scriptMessage(ui::ButtonOk);
        // The person corrects the size.
        instance.ui.scriptDialog(
            {WX3OptionsDlg::kDialogId, {{WX3OptionsDlg::kSizeField, " 3 "}}, ui::ButtonOk});
        EXPECT_EQ(instance.controller->runCommand(PluginCommand::ServerOptions), Status::Ok);
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        const std::vector<ui::DialogRecord>& records = instance.ui.dialogRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_TRUE(records[1].message);
        ASSERT_EQ(records[1].texts.size(), 1u);
        EXPECT_EQ(records[1].texts[0], pluginString(c.message));
        EXPECT_FALSE(records[2].message);
        EXPECT_EQ(storedNumber("TargetDownloadSize"), 3072u);
    }
}

TEST(CoordinateOptions, AnImageWithoutACoordinateSystemOffersNoGeographicPositions) {
    PluginInstance instance;
    ASSERT_EQ(instance.create(), Status::Ok);
    const auto image = smallImage();
    ASSERT_EQ(instance.controller->showStage(*image), Status::Ok);
    // The disabled Lat/Lon box cannot be ticked: the dialog stays as shown and is cancelled.
    instance.ui.scriptDialog({CMeasurementPrefs::kDialogId,
                              {ui::ScriptedValue::ticked(CMeasurementPrefs::kLatLon, false)},
                              ui::ButtonOk});
    EXPECT_EQ(instance.controller->runCommand(PluginCommand::CoordinateOptions), Status::Ok);
    ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
    const ui::DialogRecord& shown = instance.ui.dialogRecords().front();
    EXPECT_EQ(instance.ui.unscriptedCount(), 1);
    EXPECT_EQ(shown.answer, ui::ButtonCancel);
    EXPECT_EQ(shown.title, "Coordinate Options");
    EXPECT_EQ(shown.texts,
              (std::vector<std::string>{"Coordinate system: ", "Native Units: (Default metres)"}));
    EXPECT_FALSE(fieldOf(shown, CMeasurementPrefs::kLatLon).enabled);
    EXPECT_FALSE(fieldOf(shown, CMeasurementPrefs::kMgrs).enabled);
    EXPECT_TRUE(fieldOf(shown, CMeasurementPrefs::kNative).enabled);
    EXPECT_TRUE(fieldOf(shown, CMeasurementPrefs::kPixels).enabled);
    EXPECT_EQ(fieldOf(shown, CMeasurementPrefs::kDisplayUnits).items,
              (std::vector<std::string>{"feet", "image pixels", "kilometers", "meters", "miles",
                                        "native"}));
    EXPECT_FALSE(storedNumber("MeasureLatLon"));
}

TEST(CoordinateOptions, NamesTheImagesSystemWithItsCodeAndUnit) {
    if (!fixtures::configureGeoLibraries())
        GTEST_SKIP() << "GDAL data or PROJ not installed";
    fixtures::GdalFiles files;
    files.make("plain.tif", "GTiff", {fixtures::syntheticSamples(8, 8, 1, 1), {}, {}});
    struct Case {
        const char* srs;
        const char* name;
        const char* unit;
    };
    const Case cases[] = {
        {"EPSG:32633", "WGS 84 / UTM zone 33N (32633)", "metre"},
        {"EPSG:4326", "WGS 84 (4326)", "degree"},
        // A definition of its own matches no EPSG code exactly.
        {"'+proj=tmerc +lat_0=0 +lon_0=15 +k=0.9996 +x_0=500000 +y_0=0 +ellps=GRS80 "
         "+units=us-ft +no_defs'",
         "unknown", "US survey foot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.srs);
        // GDAL keeps the system as GeoTIFF keys in the file's GeoJP2 box.
        const std::string path =
            files.run(std::string("gdal_translate -q -of JP2OpenJPEG -co GMLJP2=NO -a_srs ") +
                          c.srs + " -a_ullr 500000 5500000 500800 5499200 plain.tif geo.jp2",
                      "geo.jp2");
        ASSERT_FALSE(path.empty());
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        ASSERT_EQ(instance.controller->setParam("src", test::fileSource(path)), Status::Ok);
        ASSERT_EQ(instance.controller->open(), Status::Ok);
        instance.ui.scriptDialog({CMeasurementPrefs::kDialogId, {}, ui::ButtonCancel});
        EXPECT_EQ(instance.controller->runCommand(PluginCommand::CoordinateOptions), Status::Ok);
        ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
        const ui::DialogRecord& shown = instance.ui.dialogRecords().front();
        EXPECT_EQ(shown.texts,
                  (std::vector<std::string>{std::string("Coordinate system: ") + c.name,
                                            std::string("Native Units: ") + c.unit}));
        EXPECT_TRUE(fieldOf(shown, CMeasurementPrefs::kLatLon).enabled);
        EXPECT_TRUE(fieldOf(shown, CMeasurementPrefs::kMgrs).enabled);
    }
}

TEST(CoordinateOptions, OkWritesAllSixAndCancelNothing) {
    struct Case {
        const char* what;
        std::vector<ui::ScriptedValue> typed;
        int button;
        // MeasureDisplayUnits, MeasureGeoUnits, LatLon, MGRS, Native, Pixel; none: not stored.
        std::vector<std::optional<std::uint32_t>> stored;
    };
    using V = ui::ScriptedValue;
    const Case cases[] = {
        {"as shown", {}, ui::ButtonOk, {1, 9, 1, 0, 0, 0}},
        {"changed",
         {V::chosen(CMeasurementPrefs::kDisplayUnits, UnitCode::Miles),
          V::chosen(CMeasurementPrefs::kImageUnits, UnitCode::Feet),
          V::ticked(CMeasurementPrefs::kPixels, true), V::ticked(CMeasurementPrefs::kNative, true)},
         ui::ButtonOk,
         {4, 0, 1, 0, 1, 1}},
        {"cancelled",
         {V::chosen(CMeasurementPrefs::kDisplayUnits, UnitCode::Miles)},
         ui::ButtonCancel,
         {{}, 9, {}, {}, {}, {}}},
    };
    const char* names[] = {"MeasureDisplayUnits", "MeasureGeoUnits", "MeasureLatLon",
                           "MeasureMGRS",         "MeasureNative",   "MeasurePixel"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        // A unit code that names no unit: its list shows no choice and keeps it.
        storeNumber("MeasureGeoUnits", 9);
        instance.ui.scriptDialog({CMeasurementPrefs::kDialogId, c.typed, c.button});
        EXPECT_EQ(instance.controller->runCommand(PluginCommand::CoordinateOptions), Status::Ok);
        EXPECT_EQ(instance.ui.unscriptedCount(), 0);
        ASSERT_EQ(instance.ui.dialogRecords().size(), 1u);
        if (c.typed.empty()) {
            EXPECT_EQ(fieldOf(instance.ui.dialogRecords().front(), CMeasurementPrefs::kImageUnits)
                          .selected,
                      -1);
        }
        ASSERT_EQ(c.stored.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(storedNumber(names[i]), c.stored[i]) << names[i];
    }
}

TEST(OptionsCommands, ASettingsFailureEndsThemBeforeAnyDialog) {
    for (const int command : {PluginCommand::ServerOptions, PluginCommand::CoordinateOptions}) {
        SCOPED_TRACE(command);
        PluginInstance instance;
        ASSERT_EQ(instance.create(), Status::Ok);
        storeNumber("MeasureMGRS", 1);
        for (const auto& entry : std::filesystem::directory_iterator(instance.dir.path()))
            if (entry.path().extension() == ".reg" &&
                entry.path().filename().string().find("user") != std::string::npos)
                std::ofstream(entry.path()) << "this is not a hive\n[";
        instance.ui.scriptDialog({WX3OptionsDlg::kDialogId, {}, ui::ButtonOk});
        instance.ui.scriptDialog({CMeasurementPrefs::kDialogId, {}, ui::ButtonOk});
        EXPECT_EQ(instance.controller->runCommand(command), Status::Ok);
        EXPECT_TRUE(instance.ui.dialogRecords().empty());
        EXPECT_EQ(instance.controller->lastStatus(), Status::PluginRegistry);
    }
}

} // namespace
} // namespace Parvix
