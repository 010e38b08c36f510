/*
 * Sets up what an export reads and where it is written. outputScene clips the viewer's visible
 * rectangle to the image at the view's magnification. chooseOutputPixel picks 8-bit RGB or grey,
 * and buildOutputPipeline stacks filters over the image so that its pixels arrive in that type,
 * each new filter becoming the top of the chain. The Save As helpers turn a typed name and the
 * selected dialog row into a file name and a row of kSaveAsTypes, whose extensions saveAsRowOf
 * keeps in the same order. waitForViewerReads belongs right before the chain reads, because the
 * viewer's cache reads the same image.
 */
#include "plugin/controller/ExportPipeline.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "filters/alpha/PXIAlphaMaskFilter.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "filters/colour/PXIColorTransformer.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "filters/range/PXIDynamicRangeFilter.h"
#include "image/scene/PXLevels.h"
#include "plugin/controller/ViewHeldFallback.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXText.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/view/PXISingleImageStageViewer.h"

#include <algorithm>
#include <cstdint>

namespace Parvix {

namespace {

// Threshold handed to the alpha mask filter when the image has alpha.
constexpr int kExportAlphaThreshold = 127;

// Types that can hold negative values, floats included; the colour transformer is skipped for
// these and the band select handles them.
bool exportSampleSigned(PXSampleType type) {
    return type == PXSampleTypeSInt8 || type == PXSampleTypeSInt16 || type == PXSampleTypeSInt32 ||
           type == PXSampleTypeFloat32 || type == PXSampleTypeFloat64;
}

} // namespace

// The view's edges may lie outside the image, so they are clamped to columns 0..width-1 and rows
// 0..height-1. For example, a view from column -10 to 500 over an image 300 wide at m gives
// columns 0 to 299, a scene 300 wide.
int outputScene(const PXIViewer* viewer, PXIImageStage* image, PXISceneRect& scene) {
    if (!viewer || !image || !viewer->hasImage())
        return Status::PluginNoImage;
    // The scene keeps the view's magnification, so the chain reads at the same level the view
    // shows.
    const PXISceneRect view = viewer->currentViewScene();
    const double m = view.magnification();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The image's size at the view's magnification, also beyond the range its reader reads
    // itself: the export chain's multi-resolution filter reads any magnification the view shows.
    if (const int status =
            dimensionsAtMagnification(image->width(), image->height(), m, width, height))
        return status;
    // An image that rounds to nothing at this magnification has no pixel to export.
    if (width == 0 || height == 0)
        return Status::PluginBadSource;
    const std::int64_t left = std::max<std::int64_t>(view.leftColumn(), 0);
    const std::int64_t top = std::max<std::int64_t>(view.topRow(), 0);
    const std::int64_t right = std::min<std::int64_t>(view.rightColumn(), std::int64_t(width) - 1);
    const std::int64_t bottom = std::min<std::int64_t>(view.bottomRow(), std::int64_t(height) - 1);
    // A view wholly beside the image clamps to an empty range: left 400 against right 299 is
    // reported as nothing visible.
    if (right < left || bottom < top)
        return Status::PluginBadSource;
    // Column and row edges are inclusive, hence the +1 in width and height.
    scene = PXISceneRect(double(left), double(top), double(right - left + 1),
                         double(bottom - top + 1), m);
    return Status::Ok;
}

// Only these two codes get export-specific words; every other status uses the shared text.
std::string exportFailureWords(bool printing, int status) {
    // An empty scene reads as nothing visible for both saving and printing.
    if (status == Status::PluginBadSource)
        return cFormat("%s (status %d)",
                       std::string(pluginString(PluginString::ExportNothingVisible)).c_str(),
                       status);
    // PrintFailed gets the printer's refusal words only while printing.
    if (printing && status == Status::PrintFailed)
        return cFormat("%s (status %d)",
                       std::string(pluginString(PluginString::PrintRefused)).c_str(), status);
    return statusText(status);
}

void chooseOutputPixel(const PXIImageStage& stage, PXIPixel& pixel, bool colorFlag) {
    const PXIPixel* props = stage.pixelProps();
    // A stage without pixel properties, or a grey one, exports as grey even with the colour flag
    // set. baseColorScheme is the one tested here, not colorScheme.
    if (colorFlag && props && props->baseColorScheme() != PXColorSchemeGray)
        pixel = PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8);
    else
        pixel = PXIPixel(PXColorSchemeGray, 1, PXSampleTypeUInt8);
}

bool isBandMapModified(const std::array<std::uint16_t, 3>& bandMap, bool colorFlag) {
    // The identity map is {0} for grey and {0,1,2} for colour. Without the colour flag only the
    // first entry counts, so {0,2,1} is modified with the flag and unmodified without it.
    return bandMap[0] != 0 || (colorFlag && (bandMap[1] != 1 || bandMap[2] != 2));
}

// The filter order is fixed: the mask and multi-resolution filter sit nearest the image, the cache
// fallback above them, and the conversions last. `out` and `fallback` are written only at the end,
// so an early failure leaves both as they were.
int buildOutputPipeline(PXIImageStage* image, const PXIPixel& target,
                        const std::array<std::uint16_t, 3>& bandMap, bool colorFlag,
                        StageRef<PXIImageStage>& out, PXIPixelCacheFilter* held,
                        StageRef<ViewHeldFallback>* fallback) {
    if (!image || !image->pixelProps())
        return Status::PluginNoImage;
    const bool modified = isBandMapModified(bandMap, colorFlag);
    // Holds the current top of the chain; each assign moves it up one filter.
    StageRef<PXIImageStage> stage(image);

    if (stage->pixelProps()->hasAlpha()) {
        auto mask = StageRef<PXIAlphaMaskFilter>::adopt(PXIAlphaMaskFilter::create());
        if (!mask)
            return Status::NoMemory;
        if (const int status = mask->initialize(stage.get(), kExportAlphaThreshold, nullptr))
            return status;
        stage.assign(mask.get());
    }

    auto multiRes = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    if (!multiRes)
        return Status::NoMemory;
    if (const int status = multiRes->initializeWithDefaults(stage.get()))
        return status;
    stage.assign(multiRes.get());

    // Where the display chain has the cache: the pixels that both hold are alike there.
    StageRef<ViewHeldFallback> viewHeld;
    // The fallback sits above the multi-resolution filter so that it sees the same magnification
    // the viewer's cache holds.
    if (held) {
        viewHeld = StageRef<ViewHeldFallback>::adopt(ViewHeldFallback::create());
        if (!viewHeld)
            return Status::NoMemory;
        if (const int status = viewHeld->initialize(stage.get(), held))
            return status;
        stage.assign(viewHeld.get());
    }

    // Properties are read from the top of the chain, which is the point the remaining filters
    // convert from.
    const PXIPixel* props = stage->pixelProps();
    if (!props)
        return Status::PluginNoImage;
    // The transformer runs only for a supported colour change of unsigned samples with an identity
    // band map. It takes no band map, so a modified map goes through the band select instead.
    if (props->colorScheme() != target.colorScheme() &&
        PXIColorTransformer::supportsConversion(*props, target) &&
        !exportSampleSigned(props->sampleType()) && !modified) {
        StageRef<PXIColorTransformer> transformer = PXIColorTransformer::create();
        if (!transformer)
            return Status::NoMemory;
        if (const int status = transformer->initialize(stage.get(), target))
            return status;
        stage.assign(transformer.get());
        // Reread, since the transformer changed the top of the chain.
        props = stage->pixelProps();
        if (!props)
            return Status::PluginNoImage;
    }

    // A modified band map forces a band select even when bands and scheme already match the
    // target.
    if (props->numBands() != target.numBands() || props->colorScheme() != target.colorScheme() ||
        modified) {
        auto select = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
        if (!select)
            return Status::NoMemory;
        if (const int status = select->initialize(stage.get(), bandMap.data(), target.numBands(),
                                                  target.colorScheme()))
            return status;
        stage.assign(select.get());
        props = stage->pixelProps();
        if (!props)
            return Status::PluginNoImage;
    }

    // Samples that fill less than their type (fewer bits, a file's narrower claim) are stretched
    // as the display stretches them, also where the type is the target's.
    if (props->sampleType() != target.sampleType() || !stage->isFullDynamicRange()) {
        // Runs when the sample type differs, or when the samples do not fill their type.
        auto range = StageRef<PXIDynamicRangeFilter>::adopt(PXIDynamicRangeFilter::create());
        if (!range)
            return Status::NoMemory;
        if (const int status =
                range->initialize(stage.get(), nullptr, nullptr, target.sampleType()))
            return status;
        stage.assign(range.get());
    }

    // Only now does the caller's reference take the chain.
    out = std::move(stage);
    if (fallback)
        *fallback = std::move(viewHeld);
    return Status::Ok;
}

void waitForViewerReads(const PXISingleImageStageViewer* viewer) {
    // Returns at once without a viewer or when the viewer has no pixel cache.
    if (PXIPixelCacheFilter* cache = viewer ? viewer->pixelCacheFilter() : nullptr)
        cache->waitUntilIdle();
}

// The extension matches only after a dot and in any case. "map.TIF" with "tif" stays unchanged,
// "maptif" becomes "maptif.tif", and "a.tiff" with "tif" becomes "a.tiff.tif".
std::string withSaveAsExtension(std::string name, std::string_view extension) {
    const std::size_t tail = extension.size() + 1;
    const bool ends = name.size() >= tail && name[name.size() - tail] == '.' &&
                      equalsIgnoringCase(
                          std::string_view(name).substr(name.size() - extension.size()), extension);
    if (!ends)
        name.append(".").append(extension);
    return name;
}

// A dot before the last slash belongs to a folder, so "dir.v1/map" has no extension. "x." has an
// empty one, which matches no row.
std::optional<std::size_t> saveAsRowOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string_view extension = path.substr(dot + 1);
    // Both TIFF rows carry "tif" in kSaveAsTypes, so the extensions are listed here separately:
    // "tiff" reaches row 1.
    static constexpr std::string_view kExtensions[] = {"tif", "tiff", "jpg", "png", "gif", "bmp"};
    static_assert(std::size(kExtensions) == kSaveAsTypes.size());
    for (std::size_t row = 0; row < std::size(kExtensions); ++row)
        if (equalsIgnoringCase(extension, kExtensions[row]))
            return row;
    return std::nullopt;
}

SaveAsTarget saveAsTarget(std::string typed, std::size_t selectedRow) {
    // An out-of-range selection falls back to the first row.
    const std::size_t selected = selectedRow < kSaveAsTypes.size() ? selectedRow : 0;
    const std::optional<std::size_t> chosen = saveAsRowOf(typed);
    if (!chosen)
        return {withSaveAsExtension(std::move(typed), kSaveAsTypes[selected].extension), selected};
    const std::string_view extension = kSaveAsTypes[*chosen].extension;
    // The selected row wins when its extension is the same. "x.tiff" with row 0 selected reaches
    // row 1, whose extension "tif" equals row 0's, so it stays in row 0. "x.png" with row 0
    // becomes row 3.
    return {std::move(typed), extension == kSaveAsTypes[selected].extension ? selected : *chosen};
}

} // namespace Parvix
