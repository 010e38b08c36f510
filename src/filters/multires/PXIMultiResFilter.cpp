#include "filters/multires/PXIMultiResFilter.h"

#include "core/PXNoMemory.h"
#include "core/PXSaturate.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXModificationFlags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Parvix {

namespace {

// log2(4/3): a level of magnification s serves every magnification in (2/3 s, 4/3 s].
constexpr double kDefaultLevelBias = 0.4150374992788438;

// The most bytes one buffered source strip may take. A window is as wide as the image at the
// source level, which a header may claim to be tens of millions of pixels at its coarsest.
constexpr std::uint64_t kMaxSourceStripBytes = std::uint64_t(1) << 27;

// A band of source rows read in one upstream read, and a streamed source strip, holds at least
// this many rows, unless that takes more than kMaxBandBytes: then as many as fit, and never fewer
// than one kernel's.
constexpr std::int64_t kBandRows = 64;
constexpr std::uint64_t kMaxBandBytes = std::uint64_t(1) << 24;

bool multiResStripFits(const PXIPixel& pixel, std::int64_t width, std::int64_t rows) {
    return width > 0 && rows > 0 &&
           std::uint64_t(width) * std::uint64_t(rows) <=
               kMaxSourceStripBytes / std::max<std::uint32_t>(pixel.bytesPerPixel(), 1);
}

} // namespace

PXIMultiResFilter* PXIMultiResFilter::create() {
    return new (std::nothrow) PXIMultiResFilter;
}

PXIMultiResFilter::~PXIMultiResFilter() = default;

void PXIMultiResFilter::setScale(double xScale, double yScale) {
    m_xScale = xScale;
    m_yScale = yScale;
}

int PXIMultiResFilter::initialize(PXIImageStage* upstream, double defaultScale,
                                  double minMagnification, double maxMagnification) {
    if (const int status = PXIImageFilter::initialize(upstream))
        return status;
    m_upstreamStripHeight = upstream->stripHeight();
    if (const int status = setStripHeight(m_upstreamStripHeight))
        return status;
    if (m_xScale == 0 || m_yScale == 0)
        m_xScale = m_yScale = defaultScale;
    m_levelBias = kDefaultLevelBias;
    setDimensions(saturatingCast<std::uint32_t>(std::ceil(double(upstream->width()) * m_xScale)),
                  saturatingCast<std::uint32_t>(std::ceil(double(upstream->height()) * m_yScale)));
    if (const PXIGeoCoordinates* geo = upstream->geoCoordinates()) {
        const int status = statusOf([&] {
            PXIGeoCoordinates scaled(*geo);
            scaled.setXResolution(geo->xResolution() / m_xScale);
            scaled.setYResolution(geo->yResolution() / m_yScale);
            // The x rotation term multiplies rows and the y term columns: each is divided by the
            // scale of the axis it steps along.
            scaled.setXRotation(geo->xRotation() / m_yScale);
            scaled.setYRotation(geo->yRotation() / m_xScale);
            return setGeoCoordinates(scaled);
        });
        if (status != Status::Ok)
            return status;
    }
    const double k = std::sqrt(m_xScale * m_yScale);
    setMagnificationRange(std::min(minMagnification, upstream->minMagnification() * k),
                          std::max(maxMagnification, upstream->maxMagnification() * k));
    return setResampleKind(PXIResampler::kNearestNeighbor);
}

int PXIMultiResFilter::initializeWithDefaults(PXIImageStage* upstream) {
    if (!upstream)
        return PXIImageFilter::initialize(upstream);
    return initialize(upstream, 1.0,
                      minMagnificationForSize(upstream->width(), upstream->height(), 32), 512.0);
}

double PXIMultiResFilter::minMagnificationForSize(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t size) {
    const double shortSide = std::min(width, height);
    return std::pow(2.0,
                    std::floor((std::log(double(size)) - std::log(shortSide)) / std::log(2.0)));
}

int PXIMultiResFilter::setLevelBias(double bias) {
    m_levelBias = bias;
    return Status::Ok;
}

int PXIMultiResFilter::setResampleKind(int kind) {
    m_resampler.reset();
    m_resampler = PXIResampler::create(sampleType(), kind);
    return m_resampler ? Status::Ok : Status::FilterNoResamplerOrStage;
}

bool PXIMultiResFilter::mapSceneToSource(const PXISceneRect& scene, int& mode, double& xFactor,
                                         double& yFactor, PXISceneRect& sourceScene) const {
    const PXIImageStage* upstream = previousStage();
    if (!upstream)
        return false;
    const double m = scene.magnification();
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (dimensionsAtMagnification(m, w, h) != Status::Ok)
        return false;
    std::int64_t x0 = std::max<std::int64_t>(scene.leftColumn(), 0);
    std::int64_t y0 = std::max<std::int64_t>(scene.topRow(), 0);
    std::int64_t x1 = std::min<std::int64_t>(scene.rightColumn(), std::int64_t(w) - 1);
    std::int64_t y1 = std::min<std::int64_t>(scene.bottomRow(), std::int64_t(h) - 1);
    if (x1 < x0 || y1 < y0)
        return false;

    const double gx = m_xScale * m;
    const double gy = m_yScale * m;
    const double g = std::sqrt(gx * gy);
    double s = 0;
    if (upstream->supportsCapability(kCapabilityAnyMagnification)) {
        s = std::min(g, upstream->maxMagnification());
        s = std::max(s, upstream->minMagnification());
    } else {
        s = snapMagnificationInRange(g, *upstream, m_levelBias);
    }
    xFactor = s / gx;
    yFactor = s / gy;
    if (!std::isfinite(xFactor) || !std::isfinite(yFactor) || xFactor <= 0 || yFactor <= 0)
        return false;

    std::uint32_t sw = 0;
    std::uint32_t sh = 0;
    if (upstream->dimensionsAtMagnification(s, sw, sh) != Status::Ok || sw == 0 || sh == 0)
        return false;
    const auto toColumn = [](double v, std::int64_t size) {
        return std::clamp<std::int64_t>(saturatingCast<std::int32_t>(v), 0, size - 1);
    };
    const std::int64_t sx0 = toColumn(std::floor(double(x0) * xFactor), sw);
    const std::int64_t sy0 = toColumn(std::floor(double(y0) * yFactor), sh);
    // Enlarging, the rounded far edge can fall before the near one: a window keeps at least the
    // source pixel its scene lies in.
    const std::int64_t sx1 =
        std::max(toColumn(std::floor(double(x1 + 1) * xFactor + 0.5) - 1, sw), sx0);
    const std::int64_t sy1 =
        std::max(toColumn(std::floor(double(y1 + 1) * yFactor + 0.5) - 1, sh), sy0);

    // Row by row also when the upstream has levels but none coarser than the one read: streaming
    // would read every row of a window that grows with the shrink, and a header claiming
    // hundreds of millions of rows at its coarsest level would take minutes for a thumbnail.
    if (s <= upstream->minMagnification() && xFactor * yFactor > 16 && upstream->isSelective())
        mode = kModeRowByRow;
    else if (sx1 - sx0 == x1 - x0 && sy1 - sy0 == y1 - y0)
        mode = kModePassThrough;
    else
        mode = kModeStreaming;
    sourceScene =
        PXISceneRect(double(sx0), double(sy0), double(sx1 - sx0 + 1), double(sy1 - sy0 + 1), s);
    return true;
}

int PXIMultiResFilter::dimensionsAtMagnification(double m, std::uint32_t& width,
                                                 std::uint32_t& height) const {
    width = saturatingCast<std::uint32_t>(std::ceil(double(this->width()) * m));
    height = saturatingCast<std::uint32_t>(std::ceil(double(this->height()) * m));
    return Status::Ok;
}

PXModificationFlags PXIMultiResFilter::modifications(const PXISceneRect& scene) const {
    const PXIImageStage* upstream = previousStage();
    if (!upstream)
        return PXModUnknown;
    PXModificationFlags flags = upstream->modifications(scene);
    int mode = kModeNone;
    double xFactor = 0;
    double yFactor = 0;
    PXISceneRect source;
    if (mapSceneToSource(scene, mode, xFactor, yFactor, source) &&
        !(mode == kModePassThrough && source.magnification() == 1.0))
        flags |= PXModScaled;
    return flags;
}

std::int64_t PXIMultiResFilter::sceneSizeKB(const PXISceneRect& scene) const {
    int mode = kModeNone;
    double xFactor = 0;
    double yFactor = 0;
    PXISceneRect source;
    if (!mapSceneToSource(scene, mode, xFactor, yFactor, source))
        return 0;
    return previousStage()->sceneSizeKB(source);
}

bool PXIMultiResFilter::clipScene(const PXISceneRect& scene, PXISceneRect& clipped) const {
    int mode = kModeNone;
    double xFactor = 0;
    double yFactor = 0;
    PXISceneRect source;
    if (!mapSceneToSource(scene, mode, xFactor, yFactor, source))
        return false;
    return previousStage()->clipScene(source, clipped);
}

bool PXIMultiResFilter::supportsCapability(int capability) const {
    if (capability == kCapabilityAnyMagnification)
        return true;
    return PXIImageFilter::supportsCapability(capability);
}

void PXIMultiResFilter::freeStrips() {
    m_olderStrip.reset();
    m_newerStrip.reset();
}

double PXIMultiResFilter::sourceRowOf(std::int64_t row) const {
    return m_yOrigin + double(row) * m_yFactor;
}

std::int64_t PXIMultiResFilter::kernelRowOf(double position, std::int64_t top) {
    return top + static_cast<std::int64_t>(position - double(top));
}

int PXIMultiResFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (!m_resampler || !previousStage())
        return Status::SceneMapsToNothing;
    if (!mapSceneToSource(scene, m_mode, m_xFactor, m_yFactor, m_sourceScene))
        return Status::SceneMapsToNothing;
    // Positions are kept in source pixels from the image's origin: subtracting a buffer's integer
    // first row or column is then exact, so every way of buffering the source gives each output
    // sample the same position.
    m_xOrigin = scene.x() * m_xFactor;
    m_yOrigin = scene.y() * m_yFactor;
    freeStrips();
    m_upstreamStripsRead = 0;
    m_stripsDone = 0;
    m_rowsDone = 0;
    m_outputRows = std::max<std::int64_t>(scene.numRows(), 0);
    PXIImageStage& upstream = *previousStage();
    if (m_mode == kModePassThrough) {
        if (const int status = upstream.setStripHeight(stripHeight()))
            return status;
        return upstream.readBegin(requested, m_sourceScene);
    }
    m_window = m_resampler->sourceSceneFor(upstream, m_sourceScene);
    if (m_window.numColumns() <= 0 || m_window.numRows() <= 0)
        return Status::SceneMapsToNothing;
    if (m_mode == kModeRowByRow)
        return beginBands(requested);
    return beginStreaming(requested);
}

int PXIMultiResFilter::beginBands(const PXIPixel& requested) {
    // Any output row's kernel fits, with a row to spare.
    const std::int64_t fewest =
        std::int64_t(m_resampler->marginAfter()) - m_resampler->marginBefore() + 2;
    if (!multiResStripFits(requested, m_window.numColumns(), fewest))
        return Status::SceneLevelTooLarge;
    // Bands end on the upstream's strip grid when they can, so that a source which decodes a
    // whole strip for any of its rows decodes each strip for one band only; a band of at least
    // kBandRows rows takes in the rows of several output rows when the shrink allows it. A source
    // whose rows cost no more than themselves is read on a grid of single rows: a band then
    // holds only rows some kernel reaches, those of kernels that touch or share rows.
    const int stripRows = std::max(m_upstreamStripHeight, 1);
    m_bandGrid = previousStage()->supportsCapability(kCapabilityRowsAtTheirCost) ? 1 : stripRows;
    const std::int64_t grid = m_bandGrid;
    m_bandRows = (std::max(kBandRows, fewest) + grid - 1) / grid * grid + (grid > 1 ? grid : 0);
    const std::uint64_t rowBytes = std::uint64_t(m_window.numColumns()) *
                                   std::max<std::uint32_t>(requested.bytesPerPixel(), 1);
    if (std::uint64_t(m_bandRows) > kMaxBandBytes / rowBytes)
        m_bandRows = std::max(fewest, std::int64_t(kMaxBandBytes / rowBytes));
    if (const int status = previousStage()->setStripHeight(stripRows))
        return status;
    return statusOf([&] {
        m_olderStrip = std::make_unique<SourceStrip>(
            requested, static_cast<std::uint32_t>(m_window.numColumns()),
            static_cast<std::uint32_t>(m_bandRows));
        // No rows held yet.
        m_olderStrip->scene =
            PXISceneRect(m_window.x(), m_window.y(), m_window.width(), 0, m_window.magnification());
        return Status::Ok;
    });
}

int PXIMultiResFilter::beginStreaming(const PXIPixel& requested) {
    PXIImageStage& upstream = *previousStage();
    // Two strips must hold every row one kernel reaches, or no pass could make a row. Strips of
    // a row or two (a JPEG decoder's batch) would spend more on each strip's call than on its
    // rows, so they are taken kBandRows high when that fits in kMaxBandBytes.
    const int kernelRows = m_resampler->marginAfter() - m_resampler->marginBefore() + 1;
    int rows = std::max(m_upstreamStripHeight, kernelRows);
    const std::uint64_t rowBytes = std::uint64_t(std::max<std::int64_t>(m_window.numColumns(), 1)) *
                                   std::max<std::uint32_t>(requested.bytesPerPixel(), 1);
    if (rows < kBandRows && std::uint64_t(kBandRows) <= kMaxBandBytes / rowBytes)
        rows = int(kBandRows);
    if (const int status = upstream.setStripHeight(rows))
        return status;
    if (const int status = upstream.readBegin(requested, m_window))
        return status;
    const auto makeStrip = [&](int k, std::unique_ptr<SourceStrip>& strip) {
        PXISceneRect scene;
        upstream.stripScene(scene, k);
        if (scene.numColumns() <= 0 || scene.numRows() <= 0)
            return Status::EmptyStripWindow;
        if (!multiResStripFits(requested, scene.numColumns(), scene.numRows()))
            return Status::SceneLevelTooLarge;
        const int status = statusOf([&] {
            strip = std::make_unique<SourceStrip>(requested,
                                                  static_cast<std::uint32_t>(scene.numColumns()),
                                                  static_cast<std::uint32_t>(scene.numRows()));
            return Status::Ok;
        });
        if (status != Status::Ok)
            return status;
        return readNextUpstreamStrip(*strip);
    };
    if (const int status = makeStrip(0, m_olderStrip))
        return status;
    if (upstream.numStrips() == 1) {
        m_mode = kModeSingleStrip;
        return Status::Ok;
    }
    return makeStrip(1, m_newerStrip);
}

int PXIMultiResFilter::readNextUpstreamStrip(SourceStrip& into) {
    PXIImageStage& upstream = *previousStage();
    upstream.stripScene(into.scene, m_upstreamStripsRead);
    const auto rows = static_cast<std::uint32_t>(std::max(into.scene.numRows(), 0));
    // The last strip can be shorter than the buffer made for the others.
    const int status = statusOf([&] {
        PXIBandBuffer window(into.buffer, 0, 0, into.buffer.width(), rows);
        return upstream.readStrip(window, into.scene);
    });
    ++m_upstreamStripsRead;
    return status;
}

int PXIMultiResFilter::resampleRows(PXIBandBuffer& strip, std::int32_t first, std::int32_t last,
                                    const PXIBandBuffer& upper, const PXIBandBuffer* lower,
                                    std::int64_t top) {
    const std::int64_t rows = std::int64_t(upper.height()) + (lower ? lower->height() : 0);
    const IntRect source{0, 0, static_cast<std::int32_t>(upper.width()) - 1,
                         static_cast<std::int32_t>(rows - 1)};
    const double xStart = m_xOrigin - double(m_window.leftColumn());
    const auto yOf = [&](std::int32_t row) { return sourceRowOf(m_rowsDone + row) - double(top); };
    // The resampler steps from row to row by addition; rows are given to it in runs along which
    // that addition lands exactly on each row's own position.
    for (std::int32_t begin = first; begin <= last;) {
        const double yStart = yOf(begin);
        std::int32_t end = begin;
        for (double y = yStart; end < last && y + m_yFactor == yOf(end + 1); ++end)
            y += m_yFactor;
        const IntRect destination{0, begin, static_cast<std::int32_t>(strip.width()) - 1, end};
        const int status = statusOf([&] {
            return lower ? m_resampler->resampleBandsTwoSources(strip, destination, upper, *lower,
                                                                source, xStart, yStart, m_xFactor,
                                                                m_yFactor)
                         : m_resampler->resampleBands(strip, destination, upper, source, xStart,
                                                      yStart, m_xFactor, m_yFactor);
        });
        if (status != Status::Ok)
            return status;
        begin = end + 1;
    }
    return Status::Ok;
}

int PXIMultiResFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    ++m_stripsDone;
    PXIImageStage* upstream = previousStage();
    if (!upstream)
        return Status::Failure;
    if (m_mode == kModePassThrough) {
        PXISceneRect upstreamStrip;
        upstream->stripScene(upstreamStrip, m_upstreamStripsRead++);
        return upstream->readStrip(strip, upstreamStrip);
    }
    const std::int32_t rows =
        std::min<std::int32_t>(stripScene.numRows(), static_cast<std::int32_t>(strip.height()));
    if (rows <= 0 || strip.width() == 0)
        return Status::Ok;
    int status = Status::Ok;
    if (m_mode == kModeRowByRow)
        status = decodeBands(strip, rows);
    else if (m_mode == kModeSingleStrip)
        status = statusOf([&] {
            PXIBandBuffer source(m_olderStrip->buffer, 0, 0, m_olderStrip->buffer.width(),
                                 static_cast<std::uint32_t>(m_olderStrip->scene.numRows()));
            return resampleRows(strip, 0, rows - 1, source, nullptr, m_olderStrip->scene.topRow());
        });
    else
        status = decodeStreaming(strip, rows);
    m_rowsDone += rows;
    return status;
}

void PXIMultiResFilter::kernelRowsOf(std::int64_t row, std::int64_t& top,
                                     std::int64_t& bottom) const {
    const std::int64_t windowTop = m_window.topRow();
    const std::int64_t windowBottom = m_window.bottomRow();
    const std::int64_t kernel = kernelRowOf(sourceRowOf(row), windowTop);
    top = std::clamp<std::int64_t>(kernel + m_resampler->marginBefore(), windowTop, windowBottom);
    bottom = std::clamp<std::int64_t>(kernel + m_resampler->marginAfter(), top, windowBottom);
}

int PXIMultiResFilter::fillBand(std::int64_t row, std::int64_t top, std::int64_t bottom) {
    SourceStrip& band = *m_olderStrip;
    const std::int64_t heldTop = band.scene.topRow();
    const std::int64_t heldRows = std::max<std::int64_t>(band.scene.numRows(), 0);
    const std::int64_t heldBottom = heldTop + heldRows - 1;
    // The band's last row: on the grid when a grid line lies below this row's kernel.
    const std::int64_t aligned = (top + m_bandRows) / m_bandGrid * m_bandGrid - 1;
    const std::int64_t limit = std::min<std::int64_t>(
        aligned >= bottom ? aligned : top + m_bandRows - 1, m_window.bottomRow());
    std::int64_t end = bottom;
    for (std::int64_t next = row + 1; next < m_outputRows; ++next) {
        std::int64_t nextTop = 0;
        std::int64_t nextBottom = 0;
        kernelRowsOf(next, nextTop, nextBottom);
        // A strip of the grid that holds none of the rows wanted is not read: the band ends
        // before it, and the next one begins below it.
        if (nextBottom > limit || nextTop / m_bandGrid > end / m_bandGrid + 1)
            break;
        end = nextBottom;
    }
    // Rows held from the band before move up to its first row: no source row is read twice.
    std::int64_t readTop = top;
    if (heldRows > 0 && heldBottom >= top && heldTop <= top) {
        const auto from = static_cast<std::uint32_t>(top - heldTop);
        for (std::uint16_t b = 0; b < band.buffer.bandCount(); ++b) {
            const std::size_t bytes = std::size_t(band.buffer.width()) * band.buffer.sampleBytes(b);
            for (std::int64_t r = 0; r <= heldBottom - top; ++r)
                std::memmove(band.buffer.rowData(b, static_cast<std::uint32_t>(r)),
                             band.buffer.rowData(b, from + static_cast<std::uint32_t>(r)), bytes);
        }
        readTop = heldBottom + 1;
    }
    const double x = m_window.x();
    const double width = m_window.width();
    const double m = m_window.magnification();
    // Until the read succeeds the band holds nothing.
    band.scene = PXISceneRect(x, double(top), width, 0, m);
    if (readTop <= end) {
        const PXISceneRect rows(x, double(readTop), width, double(end - readTop + 1), m);
        const int status = statusOf([&] {
            PXIBandBuffer into(band.buffer, 0, static_cast<std::uint32_t>(readTop - top),
                               band.buffer.width(), static_cast<std::uint32_t>(end - readTop + 1));
            return previousStage()->read(rows, into);
        });
        if (status != Status::Ok)
            return status;
    }
    band.scene = PXISceneRect(x, double(top), width, double(end - top + 1), m);
    return Status::Ok;
}

int PXIMultiResFilter::decodeBands(PXIBandBuffer& strip, std::int32_t rows) {
    for (std::int32_t i = 0; i < rows;) {
        std::int64_t top = 0;
        std::int64_t bottom = 0;
        kernelRowsOf(m_rowsDone + i, top, bottom);
        const SourceStrip& band = *m_olderStrip;
        if (band.scene.numRows() <= 0 || top < band.scene.topRow() ||
            bottom > band.scene.bottomRow()) {
            if (const int status = fillBand(m_rowsDone + i, top, bottom))
                return status;
        }
        const std::int64_t bandTop = band.scene.topRow();
        const std::int64_t bandBottom = band.scene.bottomRow();
        // Every following row whose kernel ends inside the band is made in the same pass.
        std::int32_t last = i;
        for (; last + 1 < rows; ++last) {
            std::int64_t nextTop = 0;
            std::int64_t nextBottom = 0;
            kernelRowsOf(m_rowsDone + last + 1, nextTop, nextBottom);
            if (nextBottom > bandBottom)
                break;
        }
        const int status = statusOf([&] {
            PXIBandBuffer source(band.buffer, 0, static_cast<std::uint32_t>(top - bandTop),
                                 band.buffer.width(),
                                 static_cast<std::uint32_t>(bandBottom - top + 1));
            return resampleRows(strip, i, last, source, nullptr, top);
        });
        if (status != Status::Ok)
            return status;
        i = last + 1;
    }
    return Status::Ok;
}

int PXIMultiResFilter::decodeStreaming(PXIBandBuffer& strip, std::int32_t rows) {
    PXIImageStage& upstream = *previousStage();
    const std::int32_t marginBefore = m_resampler->marginBefore();
    const std::int32_t marginAfter = m_resampler->marginAfter();
    for (std::int32_t done = 0; done < rows;) {
        const bool lastUpstream = m_upstreamStripsRead >= upstream.numStrips();
        const std::int64_t top = m_olderStrip->scene.topRow();
        const std::int64_t bottom = m_newerStrip->scene.bottomRow();
        // Rows whose kernel reaches past the buffered rows wait for the next strip, unless none
        // comes: then the last source row repeats.
        std::int32_t last = done - 1;
        while (last + 1 < rows &&
               (lastUpstream ||
                kernelRowOf(sourceRowOf(m_rowsDone + last + 1), top) + marginAfter <= bottom))
            ++last;
        const bool made = last >= done;
        if (made) {
            const int status = statusOf([&] {
                PXIBandBuffer upper(m_olderStrip->buffer, 0, 0, m_olderStrip->buffer.width(),
                                    static_cast<std::uint32_t>(m_olderStrip->scene.numRows()));
                PXIBandBuffer lower(m_newerStrip->buffer, 0, 0, m_newerStrip->buffer.width(),
                                    static_cast<std::uint32_t>(m_newerStrip->scene.numRows()));
                return resampleRows(strip, done, last, upper, &lower, top);
            });
            if (status != Status::Ok)
                return status;
            done = last + 1;
        }
        // The older strip goes once the next row's kernel starts inside the newer one; checked
        // after the strip's last pass too, so the next strip may already be buffered.
        const std::int64_t next = kernelRowOf(sourceRowOf(m_rowsDone + done), top);
        if (!lastUpstream && m_newerStrip->scene.topRow() - marginBefore <= next) {
            std::swap(m_olderStrip, m_newerStrip);
            if (const int status = readNextUpstreamStrip(*m_newerStrip))
                return status;
        } else if (!made) {
            // Neither a row nor a swap: two strips of at least one kernel's rows rule this out.
            return Status::Failure;
        }
    }
    return Status::Ok;
}

int PXIMultiResFilter::decodeEnd() {
    freeStrips();
    if (m_mode == kModeRowByRow)
        return Status::Ok;
    PXIImageStage* upstream = previousStage();
    return upstream ? upstream->readEnd() : Status::Ok;
}

} // namespace Parvix
