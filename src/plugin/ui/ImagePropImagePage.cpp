/*
 * Builds the Image and Region page from the source location and the image stage, and refreshes its
 * Current Scene fields from the viewer. Fields are laid out with labels first and then filled by
 * id through a local setter, so a page without a stage still shows the location and the Wavix
 * generation. Scene values come from the visible image rectangle and the magnification.
 */
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/ImagePropPages_internal.h"

#include "core/IntRect.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXIImageStage.h"
#include "plugin/context/DisplayUrl.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/url/PXUrl.h"
#include "support/util/PXCFormat.h"
#include "viewer/view/PXIViewer.h"
#include "wavix/reader/WavixProbe.h"

#include <cmath>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The modification flag of an image whose bands were compressed one by one.
constexpr PXModificationFlags kImagePropCompressedPerBand = 0x8000;

// Names for the known base colour schemes; any other gives nullptr, which the caller shows as
// Unknown.
const char* imagePropSchemeName(PXColorScheme scheme) {
    switch (scheme) {
    case PXColorSchemeGray:
        return "Grayscale";
    case PXColorSchemePalette:
        return "Palette";
    case PXColorSchemeRGB:
        return "RGB";
    case PXColorSchemeCMY:
        return "CMY";
    case PXColorSchemeYIQ:
        return "YIQ";
    case PXColorSchemeRGBK:
        return "RGBK";
    case PXColorSchemeCMYK:
        return "CMYK";
    case PXColorSchemeMultispectral:
        return "Multispectral";
    default:
        return nullptr;
    }
}

std::string imagePropCompression(const PXUrl& source, const PXIImageStage& stage) {
    PXModificationFlags flags = 0;
    // A per-band-compressed image shows that instead of a ratio. A failed metadata read falls
    // through to the ratio.
    if (const PXIMetadataDatabase* metadata = stage.metadata();
        metadata && PXIMetadataView(*metadata).modifications(flags) == 0 &&
        (flags & kImagePropCompressedPerBand) != 0)
        return "Per Band";
    PXFilePath path;
    if (source.toDecodedFilePath(path) == 0) {
        const std::int64_t fileSize = pathFileSize(path);
        // Raw size over file size: for example, 30000000 raw bytes over a 3000000-byte file prints
        // "10.0 : 1". A file size of zero or less gives Unknown.
        if (fileSize > 0)
            return cFormat("%.1f : 1", double(stage.rawSizeBytes()) / double(fileSize));
    }
    return "Unknown";
}

} // namespace

std::string colourSpaceText(const PXIPixel& pixel) {
    const bool alpha = pixel.numBands() > pixel.numBandsWithoutAlpha();
    // RGB with more than three non-alpha bands is named as multispectral. For example, four bands
    // plus alpha gives "Multispectral Alpha with RGB Transform".
    if (pixel.baseColorScheme() == PXColorSchemeRGB && pixel.numBandsWithoutAlpha() > 3)
        return cFormat("Multispectral%swith RGB Transform", alpha ? " Alpha " : " ");
    const char* name = imagePropSchemeName(pixel.baseColorScheme());
    if (!name)
        return "Unknown";
    // Alpha appends " Alpha " with its trailing space, so an RGB pixel with alpha reads "RGB Alpha
    // ".
    return cFormat("%s%s", name, alpha ? " Alpha " : "");
}

std::vector<ui::SheetField> imageAndRegionPage(const PXUrl& source, const PXIImageStage* stage) {
    using Kind = ui::SheetField::Kind;
    namespace F = ImagePropField;
    std::vector<ui::SheetField> page{
        {.id = F::Location, .kind = Kind::Edit, .label = "Location:", .text = displayUrl(source)},
        {.id = F::WavixGeneration, .kind = Kind::Static, .hidden = true},
        {.id = F::CompressionRatio,
         .kind = Kind::Static,
         .label = "Compression Ratio:",
         .text = "Unknown"},
        {.id = F::ZoomLevels, .kind = Kind::Static, .label = "Zoom Levels:"},
        {.id = F::ImageSize, .kind = Kind::Static, .label = "Image Size:"},
        {.id = F::BandCount, .kind = Kind::Static, .label = "Number of Bands:"},
        {.id = F::ColorSpaceLabel, .kind = Kind::Static, .text = "Color Space"},
        {.id = F::ColorSpace, .kind = Kind::Static},
        {.kind = Kind::Heading, .label = "Current Scene"},
        {.id = F::SceneLevel, .kind = Kind::Static, .label = "Level:"},
        {.id = F::SceneDimensions, .kind = Kind::Static, .label = "Dimensions:"},
        {.id = F::SceneCentre, .kind = Kind::Static, .label = "Center:"},
        {.id = F::SceneBounds, .kind = Kind::Static, .label = "Bounds (resolution independent):"},
    };
    // Sets the hidden flag on every call, so a call without it also shows a field that starts
    // hidden, such as the Wavix generation.
    const auto set = [&page](int id, std::string text, bool hidden = false) {
        for (ui::SheetField& field : page)
            if (field.id == id) {
                field.text = std::move(text);
                field.hidden = hidden;
            }
    };
    PXFilePath path;
    int generation = 0;
    bool raster = false;
    // The generation stays hidden unless the source decodes to a local path that probes as Wavix.
    if (source.toDecodedFilePath(path) == 0 && probeWavixFile(path, generation, raster) == 0)
        set(F::WavixGeneration, cFormat("Wavix Generation %d", generation));
    if (!stage)
        return page;
    set(F::CompressionRatio, imagePropCompression(source, *stage));
    set(F::ZoomLevels, cFormat("%u", unsigned(levelOfMagnification(stage->minMagnification()))));
    set(F::ImageSize, cFormat("%u x %u", stage->width(), stage->height()));
    set(F::BandCount, cFormat("%d", int(stage->numBands())));
    if (const PXIPixel* pixel = stage->pixelProps()) {
        set(F::ColorSpace, colourSpaceText(*pixel));
        // The longer multispectral text takes the label's place.
        if (pixel->baseColorScheme() == PXColorSchemeRGB && pixel->numBandsWithoutAlpha() > 3)
            set(F::ColorSpaceLabel, "Color Space", true);
    }
    return page;
}

std::string levelText(double magnification) {
    // The level is minus the base-2 log of the magnification: 0.25 gives 2.00 and 2 gives -1.00.
    const double level = -(std::log(magnification) / std::log(2.0));
    // Magnification 1 gives -0, which printf writes with its sign.
    return cFormat("%2.2f", level == 0.0 ? 0.0 : level);
}

void showSceneFields(ui::PropertySheet& sheet, const PXIViewer& viewer, double magnification) {
    namespace F = ImagePropField;
    // The negated test also turns away NaN, since every comparison with NaN is false.
    if (!viewer.hasImage() || !(magnification > 0.0))
        return;
    const IntRect visible = viewer.visibleImageRect();
    const std::int64_t width = visible.width();
    const std::int64_t height = visible.height();
    sheet.setText(F::SceneDimensions, cFormat("%lld x %lld", static_cast<long long>(width),
                                              static_cast<long long>(height)));
    // The centre is half the visible size, by integer division, added to the top-left corner. For
    // example, a span from 0 with width 101 centres at 50.
    sheet.setText(F::SceneCentre,
                  cFormat("%lld,%lld", static_cast<long long>(width / 2 + visible.x0),
                          static_cast<long long>(height / 2 + visible.y0)));
    sheet.setText(F::SceneLevel, levelText(magnification));
    // Each visible corner is divided by the image's size at this magnification. The bounds are
    // left unset when either scaled size is not positive.
    const double w = magnification * viewer.imageWidth();
    const double h = magnification * viewer.imageHeight();
    if (w > 0.0 && h > 0.0)
        sheet.setText(F::SceneBounds, cFormat("%f,%f,%f,%f", visible.x0 / w, visible.y0 / h,
                                              visible.x1 / w, visible.y1 / h));
}

} // namespace Parvix
