/*
 * Combines a stage manager's members into one mosaic stage on a shared georeferenced grid.
 * initialize holds the lock throughout and runs three phases in order. First it reads each member
 * once into an ImageInfo record and derives the metadata, layout, background, no-data pixel and
 * dynamic range. Then it builds the grid, footprint index and magnification range. Last it builds
 * an overview from the manager's contents stage. The order matters because the grid needs the
 * records' georeferencing, and the overview is checked against the layout, grid and range already
 * set.
 */
#include "filters/mosaic/PXIMosaicFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/mosaic/PXIEmbeddedImage.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataView.h"
#include "image/scene/PXLevels.h"

#include <cmath>
#include <new>
#include <string>

namespace Parvix {

// A snapshot of one member, taken while its stage reference is held, so the later steps need no
// stage.
struct PXIMosaicFilter::ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double minMagnification = 1.0;
    double maxMagnification = 1.0;
    PXIPixel pixelProps;
    PXIPixel minDynamicRange;
    PXIPixel maxDynamicRange;
    PXIGeoCoordinates geoCoordinates;
};

namespace {

// The largest grid side a mosaic accepts: pixel positions are 32-bit signed everywhere.
constexpr double kMaxGridSide = 2147483648.0;

// src's samples onto dest's first bands, the rest of dest at their minimum.
void copySampleValues(PXIPixel& dest, const PXIPixel& src) {
    for (std::uint16_t b = 0; b < dest.numBands(); ++b) {
        if (b < src.numBands()) {
            const std::uint16_t index = dest.sample(b).bandIndex();
            // The band keeps its place in this layout.
            dest.sample(b) = PXISample(index, src.sample(b).channel(), src.sample(b).sampleType(),
                                       src.sample(b).valueData());
        } else {
            dest.sample(b).setToMinimum();
        }
    }
}

// Called where an alpha band is needed. In a layout extended by pixelWithAlpha, the last band is
// that alpha.
void setLastToMinimum(PXIPixel& pixel) {
    if (pixel.numBands() > 0)
        pixel.sample(pixel.numBands() - 1).setToMinimum();
}

// Values from files and servers: a resolution must be a normal, finite, non-zero number and an
// origin finite before grid sizes are computed from them.
bool isUsableGeo(const PXIGeoCoordinates& g) {
    return std::isnormal(g.xResolution()) && std::isnormal(g.yResolution()) &&
           std::isfinite(g.x()) && std::isfinite(g.y()) && std::isfinite(g.xRotation()) &&
           std::isfinite(g.yRotation());
}

// The pixel without its alpha band (a copy when it has none).
PXIPixel withoutAlpha(const PXIPixel& pixel) {
    if (!pixel.hasAlpha())
        return pixel;
    return PXIPixel(pixel, nullptr, pixel.numBandsWithoutAlpha());
}

} // namespace

PXIMosaicFilter* PXIMosaicFilter::create() {
    return new (std::nothrow) PXIMosaicFilter();
}

PXIMosaicFilter::~PXIMosaicFilter() = default;

void PXIMosaicFilter::setMergeMode(int mode, double tolerance) {
    std::lock_guard lock(m_lock);
    m_mergeMode = mode;
    m_tolerance = tolerance;
}

void PXIMosaicFilter::setReleaseTilesAfterUse(bool release) {
    std::lock_guard lock(m_lock);
    m_releaseAfterUse = release;
}

bool PXIMosaicFilter::isOpen(int index) const {
    std::lock_guard lock(m_lock);
    // A member counts as open once its slot holds a stage. Negative and out-of-range indexes are
    // not open.
    return index >= 0 && std::size_t(index) < m_stages.size() && m_stages[index];
}

int PXIMosaicFilter::initialize(PXIImageStageManager* manager, const PXIPixel* background,
                                bool allowDifferentResolutions, bool collectMetadata,
                                int alphaMode) {
    if (!manager)
        return Status::NullPointer;
    std::lock_guard lock(m_lock);
    return statusOf([&] {
        m_alphaMode = alphaMode;
        m_manager.assign(manager);
        const std::uint32_t n = manager->numStages();
        if (n < 1)
            return Status::FilterNoResamplerOrStage;
        // A fresh index on each call, so a repeated initialize keeps no earlier footprints.
        m_footprintIndex = std::make_unique<PXIRTree>();
        std::vector<ImageInfo> records(n);
        if (const int status = gatherImageProperties(records, background, collectMetadata))
            return status;
        if (const int status = buildFootprintIndex(records, allowDifferentResolutions))
            return status;
        // One empty slot per member, and strip counters starting at -1.
        m_stages.assign(n, {});
        m_placedStages.assign(n, {});
        m_stripCounters.assign(n, -1);
        m_indexList.reserve(n);
        return setUpOverview();
    });
}

int PXIMosaicFilter::gatherImageProperties(std::vector<ImageInfo>& records,
                                           const PXIPixel* background, bool collectMetadata) {
    // The mosaic gets alpha when the caller sets an alpha mode or any member has alpha.
    bool needAlpha = m_alphaMode != 0;
    bool allSelective = true;
    std::string names;
    double fileSize = 0;
    PXModificationFlags modifications = PXModLossless;
    std::unique_ptr<PXIPixel> noData;
    std::unique_ptr<PXIPixel> firstBackground;
    const std::size_t n = records.size();
    for (std::size_t i = 0; i < n; ++i) {
        PXIImageStage* raw = nullptr;
        if (const int status = m_manager->stage(static_cast<std::uint32_t>(i), raw))
            return status;
        if (!raw)
            return Status::FilterNoResamplerOrStage;
        // The stage is released at the end of each iteration.
        const auto stage = StageRef<PXIImageStage>::adopt(raw);
        if (!stage->pixelProps())
            return Status::BandCountsDiffer;
        ImageInfo& r = records[i];
        r.width = stage->width();
        r.height = stage->height();
        r.minMagnification = stage->minMagnification();
        r.maxMagnification = stage->maxMagnification();
        r.pixelProps = *stage->pixelProps();
        // A missing range becomes an empty pixel, which the range loop skips because it has no
        // bands.
        r.minDynamicRange = stage->minDynamicRange() ? *stage->minDynamicRange() : PXIPixel();
        r.maxDynamicRange = stage->maxDynamicRange() ? *stage->maxDynamicRange() : PXIPixel();
        if (stage->geoCoordinates())
            r.geoCoordinates = *stage->geoCoordinates();
        if (!stage->isSelective())
            allSelective = false;
        if (r.pixelProps.hasAlpha())
            needAlpha = true;
        if (collectMetadata && stage->metadata()) {
            const PXIMetadataView view(*stage->metadata());
            const char* name = nullptr;
            if (view.inputName(name) == Status::Ok && name && *name) {
                names += name;
                if (i + 1 < n)
                    names += ", ";
            }
            double bytes = 0;
            if (view.inputFileSize(bytes) == Status::Ok)
                fileSize += bytes;
            // Each member contributes its modifications over the whole image at magnification 1.
            modifications |= stage->modifications(PXISceneRect(0, 0, r.width, r.height, 1.0));
        }
        // Only the first member supplies the mosaic's metadata and no-data pixel, plus its
        // background when none was passed.
        if (i == 0) {
            if (const int status = setMetadata(stage->metadata()))
                return status;
            if (stage->noDataPixel())
                noData = std::make_unique<PXIPixel>(*stage->noDataPixel());
            if (!background && stage->backgroundPixel())
                firstBackground = std::make_unique<PXIPixel>(*stage->backgroundPixel());
        }
    }
    setIsSelective(allSelective);
    if (collectMetadata && m_metadata) {
        PXIMetadataEditor editor(*m_metadata);
        if (!names.empty())
            (void)editor.setInputName(names.c_str());
        if (fileSize != 0)
            (void)editor.setInputFileSize(fileSize);
        (void)editor.setModifications(modifications);
    }

    // Example: RGB members with alpha mode 1 give the first member's RGB plus an appended alpha
    // band at its minimum.
    PXIPixel p = records[0].pixelProps;
    if (needAlpha && !p.hasAlpha()) {
        p = pixelWithAlpha(p);
        setLastToMinimum(p);
    }
    if (const int status = setPixelProps(p))
        return status;
    if (noData) {
        PXIPixel pixel = p;
        // Only the leading bands take the member's values. Bands it lacks sit at their minimum,
        // and alpha is forced to minimum when needed.
        copySampleValues(pixel, *noData);
        if (needAlpha)
            setLastToMinimum(pixel);
        if (const int status = PXIOverrideBackgroundPixelData::setNoDataPixel(&pixel))
            return status;
    }
    {
        PXIPixel pixel = p;
        // The background comes from the caller, else the first member, else createBackgroundPixel.
        // If none yields a pixel, the layout's values stay.
        const PXIPixel* given = background ? background : firstBackground.get();
        std::unique_ptr<PXIPixel> made;
        if (!given) {
            made = createBackgroundPixel();
            given = made.get();
        }
        if (given)
            copySampleValues(pixel, *given);
        if (needAlpha)
            setLastToMinimum(pixel);
        if (const int status = PXIOverrideBackgroundPixelData::setBackgroundPixel(&pixel))
            return status;
    }
    // Starting inverted means the first range replaces the start: band ranges 10..200 and 0..180
    // give 0..200. A band no member covers stays inverted.
    PXIPixel lo = p, hi = p;
    lo.setToMaximum();
    hi.setToMinimum();
    bool rangeHasAlpha = false;
    for (const ImageInfo& r : records) {
        if (const int status = p.checkCompatibleIgnoringAlpha(r.pixelProps))
            return status;
        for (std::uint16_t k = 0; k < r.minDynamicRange.numBands() && k < lo.numBands(); ++k)
            lo.sample(k).takeMinimum(r.minDynamicRange.sample(k));
        for (std::uint16_t k = 0; k < r.maxDynamicRange.numBands() && k < hi.numBands(); ++k)
            hi.sample(k).takeMaximum(r.maxDynamicRange.sample(k));
        rangeHasAlpha =
            rangeHasAlpha || r.minDynamicRange.hasAlpha() || r.maxDynamicRange.hasAlpha();
    }
    // An alpha band that no member gave a range for spans its full range.
    if (p.hasAlpha() && !rangeHasAlpha && p.numBands() > 0) {
        lo.sample(p.numBands() - 1).setToMinimum();
        hi.sample(p.numBands() - 1).setToMaximum();
    }
    return PXIOverridePixelPropsData::setDynamicRange(lo, hi);
}

int PXIMosaicFilter::buildFootprintIndex(const std::vector<ImageInfo>& records,
                                         bool allowDifferentResolutions) {
    for (const ImageInfo& r : records) {
        if (!isUsableGeo(r.geoCoordinates))
            return Status::MosaicGridInvalid;
    }
    const PXIGeoCoordinates& first = records[0].geoCoordinates;
    // The signs of the resolutions come from the first member, and every member must share them.
    const bool negX = first.xResolution() < 0, negY = first.yResolution() < 0;
    double rx = std::fabs(first.xResolution()), ry = std::fabs(first.yResolution());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PXIGeoCoordinates& g = records[i].geoCoordinates;
        if ((g.xResolution() < 0) != negX)
            return Status::MosaicXResolutionDiffers;
        if ((g.yResolution() < 0) != negY)
            return Status::MosaicYResolutionDiffers;
        // The grid takes the finest resolution per axis when resolutions may differ, otherwise the
        // first member's resolution.
        if (allowDifferentResolutions) {
            rx = std::min(rx, std::fabs(g.xResolution()));
            ry = std::min(ry, std::fabs(g.yResolution()));
        }
        const PXISceneRect whole(0, 0, records[i].width, records[i].height, 1.0);
        // A footprint out of range makes the grid invalid.
        if (const int status = m_footprintIndex->insert(sceneFootprint(whole, g), int(i)))
            return status == Status::OutOfRange ? Status::MosaicGridInvalid : status;
    }
    if (negX)
        rx = -rx;
    if (negY)
        ry = -ry;
    const PXIRTree::Rect b = m_footprintIndex->bounds();
    // The grid starts at the union's corner (xmin, ymax), has no rotation and takes the first
    // member's projection.
    PXIGeoCoordinates geo(b.xmin, b.ymax, rx, ry, 0, 0, first.wkt());
    // Side lengths are rounded to the nearest pixel: a span of 1000 at resolution 0.5 gives 2000.
    const double w = std::floor((b.xmax - b.xmin) / std::fabs(rx) + 0.5);
    const double h = std::floor((b.ymax - b.ymin) / std::fabs(ry) + 0.5);
    // Far-apart origins or tiny resolutions make grids no pixel position can address.
    if (!std::isfinite(w) || !std::isfinite(h) || w >= kMaxGridSide || h >= kMaxGridSide)
        return Status::MosaicGridInvalid;
    if (const int status = PXIOverrideGeoCoordData::setGeoCoordinates(geo))
        return status;
    const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);
    (void)setDimensions(width, height);
    double lo = 1.0, hi = 1.0;
    for (const ImageInfo& r : records) {
        // The scale is 1 at the grid's resolution and 2 for pixels twice as large.
        const double sx = r.geoCoordinates.xResolution() / rx;
        const double sy = r.geoCoordinates.yResolution() / ry;
        if (!allowDifferentResolutions) {
            // A member is rejected when its far edge would land half a pixel or more off: width
            // 1000 at scale 1.001 is one pixel off.
            if (std::fabs(r.width - sx * r.width) >= 0.5)
                return Status::MosaicXResolutionDiffers;
            if (std::fabs(r.height - sy * r.height) >= 0.5)
                return Status::MosaicYResolutionDiffers;
        }
        // With scale 2, a member maximum of 1 counts as 0.5, so hi, which starts at 1, stays at 1.
        const double s = std::sqrt(sx * sy);
        lo = std::min(lo, r.minMagnification / s);
        hi = std::max(hi, r.maxMagnification / s);
    }
    lo = snapMagnification(lo, m_levelBias);
    hi = snapMagnification(hi, m_levelBias);
    // lo is halved until the whole mosaic fits in 1024 pixels: a 4096 by 4096 mosaic starting from
    // lo 1 stops at 1/128, which is 32 by 32.
    while (double(width) * double(height) * lo * lo > 1024.0)
        lo /= 2;
    return setMagnificationRange(lo, hi);
}

int PXIMosaicFilter::setUpOverview() {
    PXIImageStage* raw = nullptr;
    if (const int status = m_manager->createContentsStage(raw))
        return status;
    // Without a contents stage the mosaic has no overview.
    if (!raw)
        return Status::Ok;
    const auto contents = StageRef<PXIImageStage>::adopt(raw);
    const PXIPixel* props = contents->pixelProps();
    const PXIGeoCoordinates* g = contents->geoCoordinates();
    if (!props || !g)
        return Status::BandCountsDiffer;
    // Members with alpha give the mosaic an alpha band that a contents stage without one lacks:
    // its colour bands must match, and its embedding adds an opaque alpha band.
    const bool addAlpha = m_pixelProps->hasAlpha() && !props->hasAlpha();
    // With alpha being added, only the bands other than alpha are compared.
    if (const int status = addAlpha ? m_pixelProps->checkCompatibleIgnoringAlpha(*props)
                                    : props->checkCompatible(*m_pixelProps, true))
        return status;
    const PXIGeoCoordinates& m = *m_geoCoordinates;
    if (!isUsableGeo(*g))
        return Status::MosaicGridInvalid;
    if ((g->xResolution() < 0) != (m.xResolution() < 0))
        return Status::MosaicXResolutionDiffers;
    if ((g->yResolution() < 0) != (m.yResolution() < 0))
        return Status::MosaicYResolutionDiffers;
    const double sx = g->xResolution() / m.xResolution();
    const double sy = g->yResolution() / m.yResolution();
    // Contents pixels 16 times larger on each axis give sx = sy = 16 and a threshold of 1/16.
    m_overviewThreshold = 1.0 / std::sqrt(sx * sy);
    // The mosaic range widens to cover the contents range expressed in mosaic magnifications.
    const double lo =
        std::min(m_minMagnification, contents->minMagnification() * m_overviewThreshold);
    const double hi =
        std::max(m_maxMagnification, contents->maxMagnification() * m_overviewThreshold);
    (void)setMagnificationRange(lo, hi);
    auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
    if (!filter)
        return Status::NoMemory;
    filter->setScale(sx, sy);
    if (const int status = filter->initialize(contents.get(), 0.0, lo, hi))
        return status;
    auto overview = StageRef<PXIEmbeddedImage>::adopt(PXIEmbeddedImage::create());
    if (!overview)
        return Status::NoMemory;
    const PXIGeoCoordinates* fg = filter->geoCoordinates();
    // Falls back to the contents stage's origin when the filter has none.
    const double fx = fg ? fg->x() : g->x(), fy = fg ? fg->y() : g->y();
    std::unique_ptr<PXIPixel> background, noData;
    if (m_backgroundPixel)
        background = std::make_unique<PXIPixel>(addAlpha ? withoutAlpha(*m_backgroundPixel)
                                                         : *m_backgroundPixel);
    if (m_noDataPixel)
        noData =
            std::make_unique<PXIPixel>(addAlpha ? withoutAlpha(*m_noDataPixel) : *m_noDataPixel);
    // The canvas has the mosaic's size, with the contents placed at the origin difference in
    // mosaic pixels. Mode 2 makes the added alpha opaque where there is content.
    if (const int status = overview->initialize(
            filter.get(), m_width, m_height, (fx - m.x()) / m.xResolution(),
            (fy - m.y()) / m.yResolution(), background.get(), noData.get(), addAlpha ? 2 : 0))
        return status;
    overview->setInterruptDelegate(interruptDelegate());
    // m_overview is replaced only after every step has succeeded.
    m_overview = std::move(overview);
    return Status::Ok;
}

int PXIMosaicFilter::dimensionsAtMagnification(double m, std::uint32_t& width,
                                               std::uint32_t& height) const {
    return Parvix::dimensionsAtMagnification(m_width, m_height, m, width, height);
}

} // namespace Parvix
