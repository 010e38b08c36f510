// Image Properties of files as tellura-view opens them, read against what GDAL (gdalinfo's
// library) reads of the very same file: the image's size, its bands, their sample type and
// colour space, its position and coordinate system, and the view's level and bounds. Every
// picture has two different sides, and a map pixel's two sides differ too, so that a width
// shown for a height is seen.

#include "core/PXStatus.h"
#include "host/ViewerSession.h"
#include "image/metadata/PXIMetadataImageTags.h"
#include "platform/ui/HeadlessPropertySheet.h"
#include "platform/ui/Ui.h"
#include "plugin/resources/PluginCommands.h"
#include "plugin/ui/CImagePropDialog.h"
#include "support/fixtures/GdalReference.h"
#include "support/util/PXCFormat.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Parvix {
namespace {

namespace ui = platform::ui;
namespace F = ImagePropField;

// The sample type a GDAL data type is.
PXSampleType sampleTypeOfGdal(int gdalType) {
    switch (GDALDataType(gdalType)) {
    case GDT_Byte:
        return PXSampleTypeUInt8;
    case GDT_UInt16:
        return PXSampleTypeUInt16;
    case GDT_Int16:
        return PXSampleTypeSInt16;
    case GDT_UInt32:
        return PXSampleTypeUInt32;
    case GDT_Int32:
        return PXSampleTypeSInt32;
    case GDT_Float32:
        return PXSampleTypeFloat32;
    case GDT_Float64:
        return PXSampleTypeFloat64;
    default:
        return PXSampleTypeNone;
    }
}

// The colour space a person reads of bands GDAL interprets so: grey or red, green and blue,
// with an alpha band after them.
std::string colourSpaceOfGdal(const std::vector<int>& interpretations) {
    std::string name;
    bool alpha = false;
    for (const int interpretation : interpretations) {
        switch (GDALColorInterp(interpretation)) {
        case GCI_GrayIndex:
            name = "Grayscale";
            break;
        case GCI_RedBand:
            name = "RGB";
            break;
        case GCI_PaletteIndex:
            name = "Palette";
            break;
        case GCI_AlphaBand:
            alpha = true;
            break;
        default:
            break;
        }
    }
    return alpha ? name + " Alpha" : name;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The values the Metadata page shows under an entry's name: the line after it.
std::optional<std::string> entryValue(const std::string& page, const std::string& name) {
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        if (line != name)
            continue;
        if (!std::getline(lines, line) || line.rfind("   ", 0) != 0)
            return std::nullopt;
        return line.substr(3);
    }
    return std::nullopt;
}

double number(const std::string& text) {
    double value = std::nan("");
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return value;
}

struct Row {
    const char* name;
    const char* file;
    const char* driver;
    int width;
    int height;
    int bands;
    int gdalType;
    std::optional<std::array<double, 6>> geoTransform;
    // The coordinate system given to the file (gdal_translate -a_srs), or none.
    const char* srs;
};

// The pixels of each map are twice as high as they are wide (or the other way), so that the
// map's width and height differ from the picture's sides swapped.
const Row kRows[] = {
    {"GeoTIFF, RGB bytes, UTM 33N", "rgb.tif", "GTiff", 97, 61, 3, GDT_Byte,
     std::array<double, 6>{500000.0, 10.0, 0.0, 5200000.0, 0.0, -20.0}, "EPSG:32633"},
    {"GeoTIFF, float grey, degrees", "float.tif", "GTiff", 61, 97, 1, GDT_Float32,
     std::array<double, 6>{14.5, 0.002, 0.0, 46.25, 0.0, -0.001}, "EPSG:4326"},
    {"TIFF, 16-bit grey", "grey16.tif", "GTiff", 130, 50, 1, GDT_UInt16, std::nullopt, nullptr},
    {"TIFF, signed 16-bit grey", "signed16.tif", "GTiff", 50, 130, 1, GDT_Int16, std::nullopt,
     nullptr},
    {"PNG, grey and alpha", "grey-alpha.png", "PNG", 70, 45, 2, GDT_Byte, std::nullopt, nullptr},
    {"PNG, RGB and alpha", "rgba.png", "PNG", 45, 70, 4, GDT_Byte, std::nullopt, nullptr},
    {"JPEG, RGB", "rgb.jpg", "JPEG", 100, 37, 3, GDT_Byte, std::nullopt, nullptr},
    {"BMP, RGB", "rgb.bmp", "BMP", 33, 77, 3, GDT_Byte, std::nullopt, nullptr},
    {"JPEG 2000, 16-bit RGB", "rgb16.jp2", "JP2OpenJPEG", 83, 57, 3, GDT_UInt16, std::nullopt,
     nullptr},
};

// The file of a row, made by GDAL; "" with a test failure when it could not be.
std::string makeFile(fixtures::GdalFiles& files, const Row& row) {
    fixtures::GdalPicture picture;
    picture.image = fixtures::syntheticSamples(row.width, row.height, row.bands, row.gdalType, 0);
    picture.geoTransform = row.geoTransform;
    // Three bands of a TIFF are red, green and blue to GDAL only when the file says so; a JPEG
    // 2000 file is made from such a TIFF, whose colours it keeps.
    const bool jp2 = std::string(row.driver) == "JP2OpenJPEG";
    std::vector<std::string> options;
    if ((jp2 || std::string(row.driver) == "GTiff") && row.bands == 3)
        options.emplace_back("PHOTOMETRIC=RGB");
    const std::string plain = std::string("plain-") + row.file + (jp2 ? ".tif" : "");
    const std::string made = files.make(plain, jp2 ? "GTiff" : row.driver, picture, options);
    if (jp2 && !made.empty())
        return files.run(cFormat("gdal_translate -q -of JP2OpenJPEG -co REVERSIBLE=YES %s %s",
                                 plain.c_str(), row.file),
                         row.file);
    if (made.empty() || !row.srs)
        return made;
    return files.run(
        cFormat("gdal_translate -q -a_srs %s plain-%s %s", row.srs, row.file, row.file), row.file);
}

// tellura-view's session, headless, on a file, with Image Properties opened from its menu.
class Opened {
public:
    explicit Opened(const std::string& path) {
        EXPECT_EQ(session.start(), Status::Ok);
        const int status = session.openFile(path);
        EXPECT_TRUE(status == Status::Ok || status == Status::GeoSystemNamesFile) << status;
        EXPECT_TRUE(session.settle());
        EXPECT_EQ(session.controller().runCommand(PluginCommand::ImageProperties), Status::Ok);
        CImagePropDialog* dialog = session.controller().imageProperties();
        sheet = dialog ? dynamic_cast<ui::HeadlessPropertySheet*>(dialog->sheet()) : nullptr;
        EXPECT_NE(sheet, nullptr);
    }

    std::string text(int id) const {
        const ui::SheetField* field = sheet ? sheet->field(id) : nullptr;
        return field ? field->text : "<no field " + std::to_string(id) + ">";
    }
    bool choose(ImagePropPage page) {
        const auto& pages = session.controller().imageProperties()->pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i] == page) {
                sheet->chooseTab(int(i));
                return true;
            }
        return false;
    }

    std::unique_ptr<ui::Ui> shell = ui::makeUi(ui::UiChoice::Headless);
    host::ViewerSession session{*shell, {400, 340}};
    ui::HeadlessPropertySheet* sheet = nullptr;
};

TEST(ImagePropertiesAgainstGdal, EachFileShowsWhatGdalReadsOfIt) {
    fixtures::GdalFiles files;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string path = makeFile(files, row);
        ASSERT_FALSE(path.empty());
        const fixtures::GdalDescription gdal = fixtures::gdalDescribe(path);
        ASSERT_EQ(gdal.bands, row.bands);
        Opened opened(path);
        ASSERT_NE(opened.sheet, nullptr);

        // Image and Region.
        EXPECT_EQ(opened.text(F::ImageSize), cFormat("%d x %d", gdal.width, gdal.height));
        EXPECT_EQ(opened.text(F::BandCount), std::to_string(gdal.bands));
        EXPECT_EQ(trimmed(opened.text(F::ColorSpace)),
                  colourSpaceOfGdal(gdal.colourInterpretations));
        // The view at 1:2 in the image's middle: its level, and bounds that are the shown
        // dimensions as fractions of the image's width and height (from the first pixel's
        // corner to the last one's, a pixel less; the middle within two pixels of the level,
        // which has whole pixels).
        const double m = 0.5;
        opened.session.controller().navigateTo(0.5, 0.5, m);
        EXPECT_EQ(opened.text(F::SceneLevel), "1.00");
        int shownWidth = 0;
        int shownHeight = 0;
        ASSERT_EQ(std::sscanf(opened.text(F::SceneDimensions).c_str(), "%d x %d", &shownWidth,
                              &shownHeight),
                  2)
            << opened.text(F::SceneDimensions);
        double bounds[4] = {};
        ASSERT_EQ(std::sscanf(opened.text(F::SceneBounds).c_str(), "%lf,%lf,%lf,%lf", &bounds[0],
                              &bounds[1], &bounds[2], &bounds[3]),
                  4)
            << opened.text(F::SceneBounds);
        EXPECT_NEAR((bounds[2] - bounds[0]) * gdal.width * m, shownWidth - 1, 0.01);
        EXPECT_NEAR((bounds[3] - bounds[1]) * gdal.height * m, shownHeight - 1, 0.01);
        EXPECT_NEAR((bounds[0] + bounds[2]) / 2, 0.5, 2 / (gdal.width * m));
        EXPECT_NEAR((bounds[1] + bounds[3]) / 2, 0.5, 2 / (gdal.height * m));

        // Metadata: the size and the sample type, and the coordinate system.
        ASSERT_TRUE(opened.choose(ImagePropPage::Metadata));
        const std::string metadata = opened.text(F::MetadataText);
        EXPECT_EQ(entryValue(metadata, "IMAGE::WIDTH"), std::to_string(gdal.width)) << metadata;
        EXPECT_EQ(entryValue(metadata, "IMAGE::HEIGHT"), std::to_string(gdal.height));
        const std::optional<std::string> code = entryValue(metadata, "IMAGE::DATA_TYPE");
        PXSampleType type = PXSampleTypeNone;
        EXPECT_TRUE(code && sampleTypeOfDataTypeCode(std::uint32_t(std::stoul(*code)), type))
            << metadata;
        EXPECT_EQ(type, sampleTypeOfGdal(gdal.gdalType));
        const std::optional<std::string> wkt = entryValue(metadata, "IMAGE::WKT");
        EXPECT_EQ(wkt.has_value(), !gdal.wkt.empty()) << metadata;
        if (wkt && !gdal.wkt.empty()) {
            EXPECT_TRUE(fixtures::gdalSameCoordinateSystem(*wkt, gdal.wkt))
                << *wkt << "\nGDAL: " << gdal.wkt;
        }

        // Geo Info, for a file with a position: the upper left is the first pixel's centre, as
        // a world file gives it, where GDAL gives its outer corner.
        EXPECT_EQ(opened.choose(ImagePropPage::GeoInfo), gdal.geoTransform.has_value());
        if (!gdal.geoTransform)
            continue;
        const std::array<double, 6>& t = *gdal.geoTransform;
        const struct {
            int id;
            double value;
        } geo[] = {
            {F::UpperLeftX, t[0] + t[1] / 2}, {F::UpperLeftY, t[3] + t[5] / 2},
            {F::GeoWidth, gdal.width * t[1]}, {F::GeoHeight, gdal.height * t[5]},
            {F::XResolution, t[1]},           {F::YResolution, t[5]},
        };
        for (const auto& g : geo) {
            SCOPED_TRACE(g.id);
            const std::string shown = opened.text(g.id);
            EXPECT_NEAR(number(shown), g.value, 1e-6 * std::max(1.0, std::fabs(g.value))) << shown;
        }
    }
}

} // namespace
} // namespace Parvix
