// The Image Properties dialog over a headless plug-in instance: which tabs an image gets, what
// its pages show, the choice of bands and what it does to the view, and the dialog's life.
#include "PluginFixture.h"
#include "PluginSources.h"

#include "core/PXStatus.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "platform/ui/HeadlessPropertySheet.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/ImagePropPages_internal.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/util/PXCFormat.h"
#include "viewer/view/PXIOverviewViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
namespace F = ImagePropField;
using fixtures::SyntheticStage;
using BandMap = std::array<std::uint16_t, 3>;

struct StageKind {
    StageKind(PXColorScheme s = PXColorSchemeRGB, std::uint16_t b = 3, std::uint32_t w = 640,
              std::uint32_t h = 480, std::optional<PXIGeoCoordinates> g = std::nullopt)
        : scheme(s), bands(b), width(w), height(h), geo(std::move(g)) {}
    PXColorScheme scheme;
    std::uint16_t bands;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<PXIGeoCoordinates> geo;
};

StageRef<SyntheticStage> makeStage(const StageKind& kind) {
    SyntheticStage::Options options;
    options.width = kind.width;
    options.height = kind.height;
    options.levels = 4;
    options.scheme = kind.scheme;
    options.bands = kind.bands;
    StageRef<SyntheticStage> stage = SyntheticStage::create(options);
    if (kind.geo) {
        EXPECT_EQ(stage->setGeoCoordinates(*kind.geo), Status::Ok);
    }
    return stage;
}

// A plug-in instance showing one image, its properties dialog opened from the menu.
class PropertiesRig {
public:
    void showStage(const StageKind& kind) {
        ASSERT_EQ(instance.create(), Status::Ok);
        ASSERT_EQ(instance.show(makeStage(kind)), Status::Ok);
        instance.settle();
    }
    void openFile(const std::string& path) {
        ASSERT_EQ(instance.create(), Status::Ok);
        ASSERT_EQ(controller().setParam("src", test::fileSource(path)), Status::Ok);
        ASSERT_EQ(controller().open(), Status::Ok);
        instance.settle();
    }
    void openDialog() {
        ASSERT_EQ(controller().runCommand(PluginCommand::ImageProperties), Status::Ok);
        ASSERT_NE(dialog(), nullptr);
        ASSERT_NE(sheet(), nullptr);
        instance.settle();
    }

    WinController& controller() { return *instance.controller; }
    CImagePropDialog* dialog() { return controller().imageProperties(); }
    ui::HeadlessPropertySheet* sheet() {
        return dialog() ? dynamic_cast<ui::HeadlessPropertySheet*>(dialog()->sheet()) : nullptr;
    }
    std::string text(int id) {
        const ui::SheetField* field = sheet()->field(id);
        return field ? field->text : "<no field " + std::to_string(id) + ">";
    }
    bool checked(int id) {
        const ui::SheetField* field = sheet()->field(id);
        return field && field->checked;
    }
    int selected(int id) {
        const ui::SheetField* field = sheet()->field(id);
        return field ? field->selected : -2;
    }
    // Chooses the tab of this page; false when the dialog has none.
    bool choose(ImagePropPage page) {
        const auto& pages = dialog()->pages();
        const auto it = std::find(pages.begin(), pages.end(), page);
        if (it == pages.end())
            return false;
        sheet()->chooseTab(int(it - pages.begin()));
        return true;
    }
    std::vector<std::uint16_t> filterMap() {
        PXIBandSelectFilter* filter = controller().viewer()->bandSelectFilter();
        std::vector<std::uint16_t> map(filter->pixelProps()->numBands());
        EXPECT_EQ(filter->bandMap(map.data()), Status::Ok);
        return map;
    }

    test::PluginInstance instance{test::pluginWindowFor({400, 300})};
};

std::vector<std::string> titles(std::initializer_list<int> ids) {
    std::vector<std::string> out;
    for (const int id : ids)
        out.emplace_back(pluginString(id));
    return out;
}

TEST(ImageProperties, TabsNamesAndStartingBandsFollowTheImageKind) {
    namespace S = PluginString;
    const PXIGeoCoordinates utm(500000.0, 5000000.0, 10.0, -10.0, 0.0, 0.0);
    struct Case {
        const char* name;
        StageKind kind;
        std::vector<std::string> tabs;
        std::string colourSpace;
        bool colour;
        BandMap map;
    };
    const std::vector<Case> cases{
        {"rgb",
         {PXColorSchemeRGB, 3},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabBands}),
         "RGB",
         true,
         {0, 1, 2}},
        {"rgb with map coordinates",
         {PXColorSchemeRGB, 3, 640, 480, utm},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabGeoInfo, S::TabBands}),
         "RGB",
         true,
         {0, 1, 2}},
        // The plug-in's viewer always selects bands, so a grey image gets the tab too.
        {"grey",
         {PXColorSchemeGray, 1},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabBands}),
         "Grayscale",
         false,
         {0, 0, 0}},
        {"cmyk",
         {PXColorSchemeCMYK, 4},
         titles({S::TabImageAndRegion, S::TabMetadata}),
         "CMYK",
         true,
         {0, 1, 2}},
        {"rgb with alpha",
         {PXColorSchemeRGB | PXColorSchemeAlpha, 4},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabBands}),
         "RGB Alpha ",
         true,
         {0, 1, 2}},
        // A palette saves in colour, before and after its Bands tab appears.
        {"palette with alpha",
         {PXColorSchemePalette | PXColorSchemeAlpha, 2},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabBands}),
         "Palette Alpha ",
         true,
         {0, 1, 2}},
        // Two bands are not enough for colour.
        {"two-band multispectral",
         {PXColorSchemeMultispectral, 2},
         titles({S::TabImageAndRegion, S::TabMetadata, S::TabBands}),
         "Multispectral",
         false,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesRig rig;
        rig.showStage(c.kind);
        EXPECT_EQ(rig.controller().colorFlag(), c.colour);
        EXPECT_EQ(rig.controller().bandMap(), c.map);
        rig.openDialog();
        EXPECT_EQ(rig.sheet()->tabs(), c.tabs);
        EXPECT_EQ(rig.sheet()->title(), "Image Properties");
        EXPECT_TRUE(rig.sheet()->visible());
        EXPECT_EQ(rig.text(F::ColorSpace), c.colourSpace);
        EXPECT_EQ(rig.text(F::BandCount), std::to_string(c.kind.bands));
        EXPECT_EQ(rig.text(F::ImageSize), "640 x 480");
        EXPECT_EQ(rig.text(F::ZoomLevels), "4");
        // Not a file: no generation, no ratio.
        EXPECT_TRUE(rig.sheet()->field(F::WavixGeneration)->hidden);
        EXPECT_EQ(rig.text(F::CompressionRatio), "Unknown");
        if (rig.choose(ImagePropPage::Bands)) {
            EXPECT_EQ(rig.checked(F::Rgb), c.colour);
            EXPECT_EQ(rig.checked(F::Grayscale), !c.colour);
        }
        EXPECT_EQ(rig.controller().colorFlag(), c.colour);
        EXPECT_EQ(rig.controller().bandMap(), c.map);
    }
}

TEST(ImageProperties, AnRgbImageOfMoreBandsIsNamedAsMultispectralWithoutItsLabel) {
    PropertiesRig rig;
    rig.showStage({PXColorSchemeRGB, 5});
    rig.openDialog();
    const PXIPixel& pixel = *rig.instance.stage->pixelProps();
    if (pixel.baseColorScheme() != PXColorSchemeRGB)
        GTEST_SKIP() << "the pixel layer names five bands another scheme";
    EXPECT_EQ(rig.text(F::ColorSpace), "Multispectral with RGB Transform");
    EXPECT_TRUE(rig.sheet()->field(F::ColorSpaceLabel)->hidden);
}

TEST(ImageProperties, FilesShowTheirGenerationAndCompressionRatio) {
    fixtures::TempDir dir;
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 120, 80));
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(120, 80, 3, 8, false), jp2, "-n 3"));
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> generation;
    };
    for (const Case& c :
         {Case{"wavix 4", wx4, "Wavix Generation 4"}, Case{"jpeg 2000", jp2, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        PropertiesRig rig;
        rig.openFile(c.path);
        rig.openDialog();
        EXPECT_EQ(rig.text(F::Location), test::fileSource(c.path));
        const ui::SheetField* generation = rig.sheet()->field(F::WavixGeneration);
        EXPECT_EQ(generation->hidden, !c.generation);
        if (c.generation) {
            EXPECT_EQ(generation->text, *c.generation);
        }
        const double ratio = 120.0 * 80.0 * 3.0 / double(std::filesystem::file_size(c.path));
        EXPECT_EQ(rig.text(F::CompressionRatio), cFormat("%.1f : 1", ratio));
    }
}

TEST(ImageProperties, TheLevelAndSceneFollowTheView) {
    struct Case {
        double magnification;
        const char* level;
    };
    PropertiesRig rig;
    rig.showStage({});
    rig.openDialog();
    for (const Case& c :
         {Case{0.25, "2.00"}, Case{1.0, "0.00"}, Case{0.5, "1.00"}, Case{2.0, "-1.00"}}) {
        SCOPED_TRACE(c.magnification);
        rig.controller().navigateTo(0.5, 0.5, c.magnification);
        EXPECT_EQ(rig.text(F::SceneLevel), c.level);
        const IntRect visible = rig.controller().viewer()->visibleImageRect();
        EXPECT_EQ(rig.text(F::SceneDimensions),
                  std::to_string(visible.width()) + " x " + std::to_string(visible.height()));
        EXPECT_EQ(rig.text(F::SceneCentre), std::to_string(visible.width() / 2 + visible.x0) + "," +
                                                std::to_string(visible.height() / 2 + visible.y0));
    }
    // The bounds are fractions of the image: a 400 x 300 window in the middle of 640 x 480, and
    // the same window at 0.25 reaching beyond the image on every side.
    rig.controller().navigateTo(0.5, 0.5, 1.0);
    EXPECT_EQ(rig.text(F::SceneBounds), "0.187500,0.187500,0.810937,0.810417");
    rig.controller().navigateTo(0.5, 0.5, 0.25);
    EXPECT_EQ(rig.text(F::SceneBounds), "-0.750000,-0.750000,1.743750,1.741667");
    EXPECT_EQ(levelText(1.0), "0.00");
}

TEST(ImageProperties, GeoInfoShowsDegreesWithSixDecimalsAndMapUnitsWithThree) {
    struct Case {
        const char* name;
        PXIGeoCoordinates geo;
        std::regex point;
        const char* upperLeftX;
    };
    const std::vector<Case> cases{
        {"degrees",
         {10.0, 50.0, 0.001, -0.001, 0.0, 0.0},
         std::regex(R"(^\d+\.\d{6},\d+\.\d{6}$)"),
         "10.000000"},
        {"utm metres",
         {500000.0, 5000000.0, 10.0, -10.0, 0.0, 0.0},
         std::regex(R"(^\d+\.\d{3},\d+\.\d{3}$)"),
         "500000.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesRig rig;
        rig.showStage({PXColorSchemeRGB, 3, 640, 480, c.geo});
        rig.openDialog();
        ASSERT_TRUE(rig.choose(ImagePropPage::GeoInfo));
        EXPECT_EQ(rig.text(F::UpperLeftX), c.upperLeftX);
        EXPECT_EQ(rig.text(F::GeoWidth), cFormat("%f", 640 * c.geo.xResolution()));
        EXPECT_EQ(rig.text(F::YResolution), cFormat("%f", c.geo.yResolution()));
        PXISingleImageStageViewer& viewer = *rig.controller().viewer();
        PXPointD lowerLeft;
        PXPointD upperRight;
        viewer.visibleGeoBounds(lowerLeft, upperRight);
        const std::string upperLeft = rig.text(F::SceneUpperLeft);
        EXPECT_TRUE(std::regex_match(upperLeft, c.point)) << upperLeft;
        const bool degrees = c.geo.x() < 1000.0;
        EXPECT_EQ(upperLeft, geoPointText({lowerLeft.x, upperRight.y}, degrees));
        EXPECT_EQ(rig.text(F::SceneLowerRight), geoPointText({upperRight.x, lowerLeft.y}, degrees));

        // The cursor follows the pointer over the image and empties when it leaves.
        EXPECT_EQ(rig.text(F::Cursor), "");
        (void)viewer.mouseHover({40, 30}, 0);
        const std::string cursor = rig.text(F::Cursor);
        EXPECT_TRUE(std::regex_match(cursor, c.point)) << cursor;
        EXPECT_EQ(cursor, geoPointText(viewer.windowToGeoPoint({40, 30}), degrees));
        (void)viewer.mouseLeave({40, 30}, 0);
        EXPECT_EQ(rig.text(F::Cursor), "");
    }
}

TEST(ImageProperties, BandChoicesChangeTheMapTheViewAndTheRadios) {
    PropertiesRig rig;
    rig.showStage({PXColorSchemeMultispectral, 4});
    rig.openDialog();
    ASSERT_TRUE(rig.choose(ImagePropPage::Bands));
    ASSERT_EQ(rig.sheet()->field(F::Gray)->items,
              (std::vector<std::string>{"Band 1", "Band 2", "Band 3", "Band 4"}));
    struct Step {
        const char* name;
        int id;
        int item; // -2: a press or radio, not a combo
        BandMap map;
        bool colour;
    };
    const std::vector<Step> steps{
        {"gray entry 2", F::Gray, 2, {2, 2, 2}, false},
        // A combo that lost its choice changes nothing.
        {"gray without choice", F::Gray, -1, {2, 2, 2}, false},
        {"red entry 3", F::Red, 3, {3, 2, 2}, true},
        {"blue without choice", F::Blue, -1, {3, 2, 2}, true},
        {"grayscale", F::Grayscale, -2, {3, 3, 3}, false},
        {"rgb", F::Rgb, -2, {3, 3, 3}, true},
        {"reset", F::Reset, -2, {0, 1, 2}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.item != -2)
            rig.sheet()->pickItem(step.id, step.item);
        else if (step.id == F::Reset)
            rig.sheet()->press(step.id);
        else
            rig.sheet()->turnOnRadio(step.id);
        EXPECT_EQ(rig.controller().bandMap(), step.map);
        EXPECT_EQ(rig.controller().colorFlag(), step.colour);
        EXPECT_EQ(rig.checked(F::Rgb), step.colour);
        EXPECT_EQ(rig.checked(F::Grayscale), !step.colour);
        EXPECT_EQ(rig.filterMap(), std::vector<std::uint16_t>(step.map.begin(), step.map.end()));
        EXPECT_EQ(rig.selected(F::Red), step.map[0]);
        EXPECT_EQ(rig.selected(F::Gray), step.map[0]);
    }
    // What the viewer shows now is band 1 in grey: every pixel has equal channels.
    rig.sheet()->pickItem(F::Gray, 1);
    rig.instance.settle();
    const std::vector<std::uint32_t> picture =
        test::pictureOf(rig.instance.ui, *rig.controller().windowControl());
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint32_t rgb) {
        return (rgb & 0xFF) == ((rgb >> 8) & 0xFF) && (rgb & 0xFF) == ((rgb >> 16) & 0xFF);
    }));
    // Back to a page built anew, the choice the viewer shows is what it starts from.
    ASSERT_TRUE(rig.choose(ImagePropPage::ImageAndRegion));
    ASSERT_TRUE(rig.choose(ImagePropPage::Bands));
    EXPECT_EQ(rig.selected(F::Gray), 1);
    EXPECT_TRUE(rig.checked(F::Grayscale));
}

TEST(ImageProperties, AMapNamingABandTheImageLacksIsNeverSet) {
    struct Case {
        const char* name;
        StageKind kind;
        BandMap map;
        bool taken;
    };
    const std::vector<Case> cases{
        {"rgb, band 3", {PXColorSchemeRGB, 3}, {0, 3, 1}, false},
        {"rgb, bands 2 1 0", {PXColorSchemeRGB, 3}, {2, 1, 0}, true},
        {"rgb with alpha, its alpha band",
         {PXColorSchemeRGB | PXColorSchemeAlpha, 4},
         {3, 0, 0},
         false},
        {"grey, band 1", {PXColorSchemeGray, 1}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesRig rig;
        rig.showStage(c.kind);
        const BandMap before = rig.controller().bandMap();
        EXPECT_EQ(rig.controller().setBandChoice(c.map, false), c.taken);
        EXPECT_EQ(rig.controller().bandMap(), c.taken ? c.map : before);
    }
    // Reset on a one-band palette would name bands 2 and 3 of the viewer: refused, and the
    // page shows what is kept.
    PropertiesRig rig;
    rig.showStage({PXColorSchemePalette, 1});
    rig.openDialog();
    ASSERT_TRUE(rig.choose(ImagePropPage::Bands));
    rig.sheet()->turnOnRadio(F::Grayscale);
    ASSERT_FALSE(rig.controller().colorFlag());
    rig.sheet()->press(F::Reset);
    EXPECT_EQ(rig.controller().bandMap(), (BandMap{0, 0, 0}));
    EXPECT_FALSE(rig.controller().colorFlag());
    EXPECT_TRUE(rig.checked(F::Grayscale));
    EXPECT_EQ(rig.filterMap(), (std::vector<std::uint16_t>{0}));
}

TEST(ImageProperties, ThePreviewShowsTheWholeImageWithTheViewInRed) {
    PropertiesRig rig;
    rig.showStage({PXColorSchemeGray, 1, 1600, 1200});
    rig.controller().navigateTo(0.25, 0.25, 0.5);
    rig.openDialog();
    PXIHWNDControl* preview = rig.dialog()->previewControl();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(rig.dialog()->preview()->observedViewer(), rig.controller().viewer());
    const std::vector<std::uint32_t> picture = test::pictureOf(rig.instance.ui, *preview);
    const auto red = std::count(picture.begin(), picture.end(), 0xFF0000u);
    // The grey image has no red of its own. The preview fits the 1600 x 1200 image as
    // 200 x 150; a 400 x 300 view at 0.5 covers 800 x 600 of it: a box of 100 x 75, outlined.
    EXPECT_GE(red, 2 * (100 + 75) - 8);
    EXPECT_LE(red, 2 * (101 + 76));
}

TEST(ImageProperties, ClosingHidesAndDetachesAndTheDialogIsKept) {
    PropertiesRig rig;
    rig.showStage({});
    rig.openDialog();
    CImagePropDialog* dialog = rig.dialog();
    PXISingleImageStageViewer& viewer = *rig.controller().viewer();
    const auto attached = [&] {
        const auto observers = viewer.observers();
        const auto overlays = viewer.overlays();
        const bool observes = std::count(observers.begin(), observers.end(),
                                         static_cast<PXIViewer::Observer*>(dialog)) == 1;
        const bool overlays_ = std::count(overlays.begin(), overlays.end(),
                                          static_cast<PXIViewer::Overlay*>(dialog)) == 1;
        EXPECT_EQ(observes, overlays_);
        return observes && dialog->preview()->observedViewer() == &viewer;
    };
    EXPECT_TRUE(attached());
    rig.sheet()->close();
    EXPECT_FALSE(dialog->visible());
    EXPECT_FALSE(attached());
    EXPECT_EQ(dialog->preview()->observedViewer(), nullptr);
    // Views change while hidden without reaching the dialog; shown again, it catches up.
    rig.controller().navigateTo(0.5, 0.5, 0.25);
    EXPECT_NE(rig.text(F::SceneLevel), "2.00");
    rig.openDialog();
    EXPECT_EQ(rig.dialog(), dialog);
    EXPECT_TRUE(attached());
    EXPECT_EQ(rig.text(F::SceneLevel), "2.00");

    // Made anew, as a switch to full screen does.
    const int pagesBefore = rig.sheet()->pagesBuilt();
    EXPECT_GE(pagesBefore, 1);
    EXPECT_EQ(rig.controller().remakeImageProperties(), Status::Ok);
    ASSERT_NE(rig.dialog(), nullptr);
    EXPECT_TRUE(rig.dialog()->visible());
    EXPECT_EQ(rig.text(F::SceneLevel), "2.00");
    dialog = rig.dialog();
    EXPECT_TRUE(attached());
}

TEST(ImageProperties, WithoutAnImageOnlyTheFirstTabShowsAndItsFieldsStayEmpty) {
    PropertiesRig rig;
    ASSERT_EQ(rig.instance.create(), Status::Ok);
    rig.openDialog();
    EXPECT_EQ(rig.sheet()->tabs(), titles({PluginString::TabImageAndRegion}));
    EXPECT_TRUE(rig.dialog()->visible());
    EXPECT_EQ(rig.text(F::Location), "");
    EXPECT_EQ(rig.text(F::CompressionRatio), "Unknown");
    EXPECT_EQ(rig.text(F::ImageSize), "");
    EXPECT_EQ(rig.text(F::SceneLevel), "");
    rig.sheet()->close();
    EXPECT_FALSE(rig.dialog()->visible());
}

// The location is the source as it may be shown: a password in it stays out of the dialog, and
// its name reads as a person wrote it, though the server is sent its escapes.
TEST(ImageProperties, TheLocationShowsNoPassword) {
    PropertiesRig rig;
    ASSERT_EQ(rig.instance.create(), Status::Ok);
    ASSERT_EQ(rig.controller().setParam("src", "http://alice:s3cret@maps.example/a%20map.wx4"),
              Status::Ok);
    rig.openDialog();
    EXPECT_EQ(rig.text(F::Location), "http://alice@maps.example/a map.wx4");
}

// The preview follows the image away: an open that fails after an image was shown leaves the
// viewer without one, and the preview paints black instead of reading a layout that is gone.
TEST(ImageProperties, ThePreviewGoesBlackWhenTheImageGoes) {
    PropertiesRig rig;
    rig.showStage({PXColorSchemeGray, 1, 1600, 1200});
    rig.openDialog();
    PXIHWNDControl& preview = *rig.dialog()->previewControl();
    EXPECT_GT(test::colours(test::pictureOf(rig.instance.ui, preview)), 2u);
    ASSERT_EQ(rig.controller().setParam("src", test::fileSource(rig.instance.dir.file("none.wx4"))),
              Status::Ok);
    EXPECT_NE(rig.controller().open(), Status::Ok);
    ASSERT_FALSE(rig.controller().hasImage());
    (void)preview.invalidateRect(nullptr);
    rig.instance.ui.pumpUntilIdle();
    EXPECT_EQ(test::colours(test::pictureOf(rig.instance.ui, preview)), 1u);
    EXPECT_EQ(rig.instance.ui.pixel(preview.window()->id(), {5, 5}), (ui::Colour{0, 0, 0}));
}

TEST(ImageProperties, MetadataLinesHoldEachEntryAndItsRows) {
    PXIMetadataDatabase database;
    const std::uint8_t small = 7;
    const std::int16_t signedValues[] = {-3, 4};
    const double grid[] = {1.5, -2.25, 3.0, 0.125};
    const int gridShape[] = {2, 2};
    const char* texts[] = {"first", "second"};
    ASSERT_EQ(database.add(PXIMetadataEntry("SMALL", PXMetadataUInt8, &small)), Status::Ok);
    ASSERT_EQ(database.add(PXIMetadataEntry("SIGNED", PXMetadataInt16, signedValues, 2)),
              Status::Ok);
    ASSERT_EQ(database.add(PXIMetadataEntry("GRID", PXMetadataFloat64, grid, 2, gridShape)),
              Status::Ok);
    ASSERT_EQ(database.add(PXIMetadataEntry("TEXTS", PXMetadataAscii, texts, 2)), Status::Ok);
    EXPECT_EQ(metadataText(database), "SMALL\n"
                                      "   7\n"
                                      "SIGNED\n"
                                      "   -3\n"
                                      "   4\n"
                                      "GRID\n"
                                      "   1.500000   -2.250000\n"
                                      "   3.000000   0.125000\n"
                                      "TEXTS\n"
                                      "   first\n"
                                      "   second\n");

    // The page of an image holds its size among its properties.
    PropertiesRig rig;
    rig.showStage({});
    rig.openDialog();
    ASSERT_TRUE(rig.choose(ImagePropPage::Metadata));
    const std::string shown = rig.text(F::MetadataText);
    EXPECT_NE(shown.find("\n   640\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\r'), std::string::npos);
}

} // namespace
} // namespace Parvix
