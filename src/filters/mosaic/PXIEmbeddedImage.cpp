/*
 * Builds a canvas stage around one upstream stage. initialize takes the canvas layout, background,
 * no-data pixel and georeferencing from the upstream. coveredPart maps any canvas scene into
 * upstream pixels: it clips to the canvas, shifts by the rounded offset, then clips to the
 * upstream. A read calls decodeBegin, then decodeStrip once per strip from top to bottom, then
 * decodeEnd. decodeBegin finds which strips hold content, and decodeStrip counts them down so that
 * one upstream read opens at the first content strip and closes at the last. m_upstreamReading
 * pairs each readEnd with a readBegin that succeeded.
 */
#include "filters/mosaic/PXIEmbeddedImage.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneOnImage.h"
#include "image/scene/PXLevels.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Parvix {

namespace {

// Exclusive bounds clamped to (0, 0, width, height); false when nothing is left.
bool clipBounds(std::int64_t& x0, std::int64_t& y0, std::int64_t& x1, std::int64_t& y1,
                std::uint32_t width, std::uint32_t height) {
    // Clamping both ends also empties a range that lies wholly outside: for width 100, x0 = 120
    // and x1 = 150 both become 100, so x0 < x1 fails.
    x0 = std::clamp<std::int64_t>(x0, 0, width);
    x1 = std::clamp<std::int64_t>(x1, 0, width);
    y0 = std::clamp<std::int64_t>(y0, 0, height);
    y1 = std::clamp<std::int64_t>(y1, 0, height);
    return x0 < x1 && y0 < y1;
}

} // namespace

// The new sample takes band index numBands, so a 3-band pixel gets band 3 as alpha, in the pixel's
// own sample type.
PXIPixel pixelWithAlpha(const PXIPixel& pixel) {
    if (pixel.hasAlpha())
        return pixel;
    std::vector<PXISample> samples;
    for (std::uint16_t b = 0; b < pixel.numBands(); ++b)
        samples.push_back(pixel.sample(b));
    samples.emplace_back(pixel.numBands(), PXChannelAlpha, pixel.sampleType());
    return PXIPixel(pixel.colorScheme() | PXColorSchemeAlpha,
                    static_cast<std::uint16_t>(samples.size()), pixel.sampleType(), samples.data());
}

PXIEmbeddedImage* PXIEmbeddedImage::create() {
    return new (std::nothrow) PXIEmbeddedImage();
}

PXIEmbeddedImage::~PXIEmbeddedImage() = default;

int PXIEmbeddedImage::initialize(PXIImageStage* upstream, std::uint32_t width, std::uint32_t height,
                                 double xOffset, double yOffset, const PXIPixel* background,
                                 const PXIPixel* noData, int alphaMode) {
    if (!upstream)
        return Status::NullPointer;
    // A failing step returns its status, and the upstream and any props already set stay in place.
    return statusOf([&] {
        if (const int status = PXIImageFilter::initialize(upstream))
            return status;
        m_xOffset = xOffset;
        m_yOffset = yOffset;
        const PXIPixel* props = upstream->pixelProps();
        if (!props)
            return Status::BandCountsDiffer;
        // form reads m_alphaMode, so the mode is settled before any pixel is derived.
        m_alphaMode = props->hasAlpha() ? 0 : alphaMode;
        if (background) {
            // A caller's pixel is checked against the upstream's layout, not the canvas's, because
            // form adds the alpha band only afterwards.
            if (const int status = background->checkCompatible(*props, true))
                return status;
        } else {
            background = upstream->backgroundPixel();
        }
        if (noData) {
            if (const int status = noData->checkCompatible(*props, true))
                return status;
        } else {
            noData = upstream->noDataPixel();
        }
        auto form = [&](const PXIPixel& p) { return m_alphaMode ? pixelWithAlpha(p) : p; };
        if (const int status = PXIOverridePixelPropsData::setPixelProps(form(*props)))
            return status;
        const PXIPixel* lo = upstream->minDynamicRange();
        const PXIPixel* hi = upstream->maxDynamicRange();
        // The range is set only when the upstream gives both ends.
        if (lo && hi) {
            if (const int status = PXIOverridePixelPropsData::setDynamicRange(form(*lo), form(*hi)))
                return status;
        }
        if (background) {
            const PXIPixel pixel = form(*background);
            if (const int status = PXIOverrideBackgroundPixelData::setBackgroundPixel(&pixel))
                return status;
        }
        if (noData) {
            const PXIPixel pixel = form(*noData);
            if (const int status = PXIOverrideBackgroundPixelData::setNoDataPixel(&pixel))
                return status;
        }
        (void)setDimensions(width, height);
        if (const PXIGeoCoordinates* geo = upstream->geoCoordinates()) {
            // The canvas origin moves back by the offset in map units, so the content keeps its
            // own position: x = 1000, xResolution 10 and xOffset 5 give a canvas x of 950.
            PXIGeoCoordinates canvas = *geo;
            canvas.setX(geo->x() - xOffset * geo->xResolution());
            canvas.setY(geo->y() - yOffset * geo->yResolution());
            if (const int status = PXIOverrideGeoCoordData::setGeoCoordinates(canvas))
                return status;
        }
        // This is set after the fallback above, so the background is filled when either the caller
        // or the upstream has a background pixel.
        m_fillBackground = background != nullptr;
        return Status::Ok;
    });
}

std::int32_t PXIEmbeddedImage::xOffsetAtMagnification(double m) const {
    // coveredPart, decodeBegin, decodeStrip and modifications all place content at this same
    // rounded value.
    return roundToPixel(m_xOffset * m);
}

std::int32_t PXIEmbeddedImage::yOffsetAtMagnification(double m) const {
    return roundToPixel(m_yOffset * m);
}

int PXIEmbeddedImage::dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const {
    return Parvix::dimensionsAtMagnification(m_width, m_height, m, width, height);
}

bool PXIEmbeddedImage::coveredPart(const PXISceneRect& scene, PXISceneRect& covered) const {
    const double m = scene.magnification();
    std::int64_t x0 = scene.leftColumn(), y0 = scene.topRow();
    // Inclusive bounds become exclusive. Example: canvas 1000 by 1000, offset (100, 200), upstream
    // 300 by 300, scene columns 0..149 and rows 150..299. The bounds x 0..150, y 150..300 shift to
    // x -100..50, y -50..100 and clip to x 0..50, y 0..100.
    std::int64_t x1 = std::int64_t(scene.rightColumn()) + 1;
    std::int64_t y1 = std::int64_t(scene.bottomRow()) + 1;
    std::uint32_t w = 0, h = 0;
    (void)dimensionsAtMagnification(m, w, h);
    if (!clipBounds(x0, y0, x1, y1, w, h))
        return false;
    const std::int64_t dx = xOffsetAtMagnification(m), dy = yOffsetAtMagnification(m);
    x0 -= dx;
    x1 -= dx;
    y0 -= dy;
    y1 -= dy;
    const PXIImageStage* upstream = previousStage();
    if (!upstream || upstream->dimensionsAtMagnification(m, w, h) != Status::Ok)
        return false;
    if (!clipBounds(x0, y0, x1, y1, w, h))
        return false;
    covered = PXISceneRect(double(x0), double(y0), double(x1 - x0), double(y1 - y0), m);
    return true;
}

int PXIEmbeddedImage::beginUpstream(const PXIPixel& pixel, const PXISceneRect& scene) {
    const int status = previousStage()->readBegin(pixel, scene);
    // Only a successful readBegin is recorded, so endUpstream never ends a read that failed to
    // open.
    m_upstreamReading = status == Status::Ok;
    return status;
}

int PXIEmbeddedImage::endUpstream() {
    if (!m_upstreamReading)
        return Status::Ok;
    m_upstreamReading = false;
    return previousStage()->readEnd();
}

int PXIEmbeddedImage::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    // A read left open by an earlier read that failed before its end is closed first.
    (void)endUpstream();
    m_readScene = scene;
    m_requestPixel.reset();
    // With no content, each strip gets only its background and no upstream read is opened.
    m_hasContent = coveredPart(scene, m_coveredScene) && m_coveredScene.numRows() > 0 &&
                   m_coveredScene.numColumns() > 0;
    if (!m_hasContent)
        return Status::Ok;
    PXIImageStage* upstream = previousStage();
    const PXIPixel& props = *upstream->pixelProps();
    const bool upstreamAlpha = props.hasAlpha();
    const bool requestedAlpha = requested.hasAlpha();
    // A separate upstream request is built when the two layouts differ in alpha, or when
    // decodeStrip must merge through a mask or no-data pixel. With merge mode 2 and only a no-data
    // pixel, the read goes straight into the strip.
    if (upstreamAlpha || requestedAlpha || upstream->maskSource() ||
        (noDataPixel() && m_mergeMode != 2)) {
        const int status = statusOfVoid([&] {
            std::vector<std::uint16_t> indexes;
            for (std::uint16_t b = 0; b < requested.numBands(); ++b)
                indexes.push_back(requested.sample(b).bandIndex());
            // The upstream's alpha (its last band) is read even when the caller did not ask for
            // it. When the caller asked for the alpha that only the canvas adds, that index has no
            // upstream band and is dropped.
            if (upstreamAlpha && !requestedAlpha)
                indexes.push_back(static_cast<std::uint16_t>(props.numBands() - 1));
            else if (requestedAlpha && !upstreamAlpha && !indexes.empty())
                indexes.pop_back();
            m_requestPixel = std::make_unique<PXIPixel>(props, indexes.data(),
                                                        static_cast<std::uint16_t>(indexes.size()));
        });
        if (status != Status::Ok)
            return status;
    }
    // e counts the scene rows above the content and d the rows down to its end. Example: y offset
    // 200, top row 150, 100 covered rows, strips of 64 give e = 50, d = 150, so content runs from
    // strip 0 to strip (150 + 63) / 64 - 1 = 2.
    const std::int64_t h = std::max(stripHeight(), 1);
    std::int64_t e = std::int64_t(yOffsetAtMagnification(scene.magnification())) - scene.topRow();
    std::int64_t d = e + m_coveredScene.numRows();
    if (e < 0) {
        e = 0;
        d = m_coveredScene.numRows();
    }
    m_firstContentStrip = static_cast<int>(e / h);
    m_lastContentStrip = static_cast<int>((d + h - 1) / h - 1);
    return Status::Ok;
}

int PXIEmbeddedImage::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    const PXIPixel& pixel = m_requestPixel ? *m_requestPixel : strip.pixelProps();
    if (m_fillBackground) {
        if (const int status = fillBackground(stripScene, strip))
            return status;
    }
    if (!m_hasContent)
        return Status::Ok;
    // Both counters drop by one per strip. f reaches 0 at the first content strip and l at the
    // last, so strips must arrive in order, one call each.
    const int f = m_firstContentStrip--;
    const int l = m_lastContentStrip--;
    if (f > 0 || l < 0)
        return Status::Ok;
    PXISceneRect s;
    if (!coveredPart(stripScene, s))
        return Status::SceneNotValid;
    const int h = stripHeight();
    PXIImageStage* upstream = previousStage();
    // A first content strip filled to full height opens one read over all covered rows. A shorter
    // first strip is read alone, and the rest is reopened below.
    if (f == 0) {
        if (const int status = beginUpstream(pixel, s.numRows() == h ? m_coveredScene : s))
            return status;
    }
    const double m = stripScene.magnification();
    // In the example, upstream row 0 plus offset 200 minus strip top 150 gives row 50, so rows 0
    // to 49 keep their background.
    const std::int64_t column =
        std::int64_t(s.leftColumn()) + xOffsetAtMagnification(m) - stripScene.leftColumn();
    const std::int64_t row =
        std::int64_t(s.topRow()) + yOffsetAtMagnification(m) - stripScene.topRow();
    if (column < 0 || row < 0)
        return Status::SceneNotValid;
    const int status = statusOf([&] {
        PXIBandBuffer window(
            strip, static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row),
            static_cast<std::uint32_t>(s.numColumns()), static_cast<std::uint32_t>(s.numRows()));
        // A merge lets the no-data pixels, mask and tolerance decide which content pixels replace
        // those already in the window. A direct read overwrites the window.
        if (m_requestPixel) {
            PXIBandBuffer content(*m_requestPixel, static_cast<std::uint32_t>(s.numColumns()),
                                  static_cast<std::uint32_t>(s.numRows()));
            if (const int st = upstream->readStrip(content, s))
                return st;
            if (const int st =
                    window.mergeFrom(m_mergeMode, content, upstream->noDataPixel(), noDataPixel(),
                                     upstream->maskSource(), s, m_tolerance, true))
                return st;
        } else if (const int st = upstream->readStrip(window, s)) {
            return st;
        }
        const PXIPixel& layout = strip.pixelProps();
        // Mode 2 sets the alpha band to opaque over the whole window, but only when that band maps
        // into the canvas layout.
        if (m_alphaMode == 2 && layout.hasAlpha() && layout.numBands() > 0) {
            const std::uint16_t alpha = static_cast<std::uint16_t>(layout.numBands() - 1);
            PXIPixel opaque(*pixelProps());
            opaque.setToMaximum();
            if (window.sourceBandIndex(alpha) < opaque.numBands())
                window.fillBand(opaque, alpha);
        }
        return Status::Ok;
    });
    if (status != Status::Ok)
        return status;
    if (l == 0)
        return endUpstream();
    // After a short first strip (say 14 rows), one read is opened for covered rows 14 onward.
    if (f == 0 && s.numRows() < h) {
        if (const int st = endUpstream())
            return st;
        const PXISceneRect rest(m_coveredScene.x(), double(m_coveredScene.topRow()) + s.numRows(),
                                m_coveredScene.numColumns(),
                                double(m_coveredScene.numRows()) - s.numRows(), m);
        return beginUpstream(pixel, rest);
    }
    return Status::Ok;
}

int PXIEmbeddedImage::decodeEnd() {
    // Also closes an upstream read left open when the strips stopped before the last content
    // strip.
    m_requestPixel.reset();
    return endUpstream();
}

std::int64_t PXIEmbeddedImage::sceneSizeKB(const PXISceneRect& scene) const {
    PXISceneRect covered;
    // A scene wholly in background has no covered part and sizes to 0 KB.
    if (!coveredPart(scene, covered))
        return 0;
    return previousStage()->sceneSizeKB(covered);
}

bool PXIEmbeddedImage::clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const {
    PXISceneRect covered;
    if (!coveredPart(scene, covered))
        return false;
    return previousStage()->clipScene(covered, clipped);
}

PXModificationFlags PXIEmbeddedImage::modifications(const PXISceneRect& scene) const {
    const double m = scene.magnification();
    const PXIImageStage* upstream = previousStage();
    // The upstream is asked about the scene moved into its pixels, clipped when they overlap and
    // unclipped otherwise. The c bounds are the content in canvas pixels and the k bounds the
    // canvas.
    PXModificationFlags flags = PXModUnknown;
    std::int64_t cl = scene.leftColumn(), ct = scene.topRow(), cr = scene.rightColumn(),
                 cb = scene.bottomRow();
    if (upstream) {
        const std::int32_t dx = xOffsetAtMagnification(m), dy = yOffsetAtMagnification(m);
        const PXISceneRect moved(scene.x() - dx, scene.y() - dy, scene.width(), scene.height(), m);
        std::uint32_t w = 0, h = 0;
        (void)upstream->dimensionsAtMagnification(m, w, h);
        PXISceneRect onUpstream = moved;
        const PXISceneRect clipped = moved.clippedTo(w, h);
        if (clipped.numColumns() > 0 && clipped.numRows() > 0)
            onUpstream = clipped;
        flags = upstream->modifications(onUpstream);
        cl = dx;
        ct = dy;
        cr = std::int64_t(dx) + w - 1;
        cb = std::int64_t(dy) + h - 1;
    }
    std::uint32_t cw = 0, ch = 0;
    (void)dimensionsAtMagnification(m, cw, ch);
    const std::int64_t kl = 0, kt = 0, kr = std::int64_t(cw) - 1, kb = std::int64_t(ch) - 1;
    const std::int64_t sl = scene.leftColumn(), st = scene.topRow(), sr = scene.rightColumn(),
                       sb = scene.bottomRow();
    // Cropped means the content passes the canvas edge on some side and the scene reaches past it
    // there. Embedded means the canvas extends past the content and the scene reaches into that
    // margin: content at column 100, scene from 50, gives Embedded. Without an upstream, only
    // Cropped can be set.
    if ((kl > cl && sl < kl) || (kt > ct && st < kt) || (kr < cr && sr > kr) ||
        (kb < cb && sb > kb))
        flags |= PXModCropped;
    if ((kl < cl && sl < cl) || (kt < ct && st < ct) || (kr > cr && sr > cr) ||
        (kb > cb && sb > cb))
        flags |= PXModEmbedded;
    return flags;
}

} // namespace Parvix
