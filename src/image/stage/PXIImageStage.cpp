/*
 * Implements the stage's read protocol: readBegin checks a request, records the scene and strip
 * count and begins the decode; readStrip decodes one strip and then polls interruption and reports
 * progress; readEnd ends the decode and reports completion. read drives that sequence over a whole
 * scene into one buffer, strip by strip, and fillBackground fills a scene's area. The read state
 * exists only between a successful readBegin and its readEnd, and numStrips and stripScene answer
 * from it.
 */
#include "image/stage/PXIImageStage.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXStripProgress.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Parvix {

namespace {

bool isFinite(const PXISceneRect& scene) {
    return std::isfinite(scene.x()) && std::isfinite(scene.y()) && std::isfinite(scene.width()) &&
           std::isfinite(scene.height()) && std::isfinite(scene.magnification());
}

} // namespace

PXIImageStage::~PXIImageStage() = default;

int PXIImageStage::checkReadRequest(const PXIPixel& requested, const PXISceneRect& scene) const {
    // Rounding turns NaN into column 0 and infinities into saturated columns, and NaN fails no
    // comparison, so a scene holding either would otherwise pass the tests below and reach
    // decodeBegin.
    if (!isFinite(scene))
        return Status::SceneBeforeImage;
    const double m = scene.magnification();
    // A magnification of 0.3 fails here when outside the range, and at the next test when in range
    // but not a power of two without the any-magnification capability; 0.25 in range passes both.
    if (m < minMagnification() || m > maxMagnification())
        return Status::MagnificationNotReadable;
    if (!isPowerOfTwo(m) && !supportsCapability(kCapabilityAnyMagnification))
        return Status::MagnificationNotReadable;
    if (scene.leftColumn() < 0 || scene.topRow() < 0)
        return Status::SceneBeforeImage;
    std::uint32_t width = 0, height = 0;
    if (dimensionsAtMagnification(m, width, height) != Status::Ok)
        return Status::MagnificationNotReadable;
    // The right column and bottom row are indexes: on a 501-wide level, column 500 is the last
    // allowed.
    if (std::int64_t(scene.rightColumn()) >= width || std::int64_t(scene.bottomRow()) >= height)
        return Status::SceneBeforeImage;
    const PXIPixel* props = pixelProps();
    if (!props)
        return Status::BandCountsDiffer;
    return checkBandSelection(requested, *props);
}

int PXIImageStage::readBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    if (const int status = checkReadRequest(requested, scene))
        return status;
    const int height = stripHeight();
    // A strip height below 1 can be stored but never read with.
    if (height < 1)
        return Status::OutOfRange;
    // Any earlier read state goes before allocating, so it is gone even when allocation fails.
    m_readState.reset();
    auto state = std::unique_ptr<PXIStageReadState>(new (std::nothrow) PXIStageReadState);
    if (!state)
        return Status::NoMemory;
    state->scene = scene;
    state->stripHeight = height;
    const std::int64_t rows = std::max(scene.numRows(), 0);
    // Rounded-up division in 64 bits: 100 rows in strips of 16 give 7 strips, the last of 4 rows;
    // zero or negative rows give 0.
    state->numStrips = static_cast<int>((rows + height - 1) / height);
    m_readState = std::move(state);

    // The state is in place before decodeBegin, so a subclass can already ask numStrips and
    // stripScene.
    int status = decodeBegin(requested, scene);
    if (status == Status::Ok) {
        // The first report carries no strip, so interruption is polled once before any strip is
        // decoded.
        status = reportStripProgress(nullptr, false);
        // The decode has begun and may hold resources (a shared database's lock): it ends here,
        // since no readEnd follows a failed readBegin.
        if (status != Status::Ok)
            (void)decodeEnd();
    }
    // Any failure discards the state, so numStrips answers 0 again.
    if (status != Status::Ok)
        m_readState.reset();
    return status;
}

int PXIImageStage::readStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (const int status = decodeStrip(strip, stripScene))
        return status;
    // Progress is reported only after a strip decoded without failure.
    return reportStripProgress(&stripScene, false);
}

int PXIImageStage::readEnd() {
    int status = decodeEnd();
    if (status == Status::Ok)
        status = reportStripProgress(nullptr, true);
    // The state is discarded whether the decode ended well or not.
    m_readState.reset();
    return status;
}

int PXIImageStage::reportStripProgress(const PXISceneRect* strip, bool done) {
    return pollThenReportProgress(interruptDelegate(), progressDelegate(),
                                  m_readState ? &m_readState->scene : nullptr, strip, done);
}

int PXIImageStage::numStrips() const {
    return m_readState ? m_readState->numStrips : 0;
}

void PXIImageStage::stripScene(PXISceneRect& strip, int k) const {
    // Outside a read, strip is left as it was.
    if (!m_readState)
        return;
    const PXISceneRect& scene = m_readState->scene;
    // With a scene at y 10 and 100 rows high in strips of 16, strip 6 starts at 106 and is min(16,
    // 110 - 106) = 4 high.
    const double y = scene.y() + double(k) * m_readState->stripHeight;
    const double height = std::min<double>(m_readState->stripHeight, scene.bottomEdge() - y);
    strip = PXISceneRect(scene.x(), y, scene.width(), height, scene.magnification());
}

int PXIImageStage::read(const PXISceneRect& scene, PXIBandBuffer& buffer) {
    const PXIPixel& requested = buffer.pixelProps();
    // Checked before the buffer size, so a bad scene or band request answers its own status rather
    // than BufferTooSmall.
    if (const int status = checkReadRequest(requested, scene))
        return status;
    if (std::int64_t(buffer.width()) < scene.numColumns() ||
        std::int64_t(buffer.height()) < scene.numRows())
        return Status::BufferTooSmall;
    if (const int status = readBegin(requested, scene))
        return status;
    const int strips = numStrips();
    for (int k = 0; k < strips; ++k) {
        PXISceneRect strip;
        stripScene(strip, k);
        // The strip's offset from the scene's top is its first row in the caller's buffer.
        const std::int32_t row = roundToPixel(strip.y() - scene.y());
        const std::int32_t columns = strip.numColumns();
        const std::int32_t rows = strip.numRows();
        // The window's row tables, and whatever a decoder allocates, may run out of memory: the
        // read answers that as its status, like any other failed strip.
        const int status = statusOf([&] {
            if (columns <= 0 || rows <= 0 || row < 0)
                return Status::EmptyStripWindow;
            // The window views rows of the caller's buffer from column 0, so each strip is decoded
            // straight into it.
            PXIBandBuffer window(buffer, 0, static_cast<std::uint32_t>(row),
                                 static_cast<std::uint32_t>(columns),
                                 static_cast<std::uint32_t>(rows));
            if (window.width() == 0 || window.height() == 0)
                return Status::EmptyStripWindow;
            return readStrip(window, strip);
        });
        if (status != Status::Ok) {
            (void)readEnd();
            return status;
        }
    }
    return readEnd();
}

int PXIImageStage::fillBackground(const PXISceneRect& scene, PXIBandBuffer& buffer) const {
    // Negative counts are clamped to 0, which makes an empty window.
    const std::uint32_t columns = static_cast<std::uint32_t>(std::max(scene.numColumns(), 0));
    const std::uint32_t rows = static_cast<std::uint32_t>(std::max(scene.numRows(), 0));
    PXIBandBuffer window(buffer, 0, 0, columns, rows);
    // Background first, then no-data, then the minimum of the buffer's layout, not the stage's
    // pixel props.
    if (const PXIPixel* background = backgroundPixel())
        return window.fill(*background);
    if (const PXIPixel* noData = noDataPixel())
        return window.fill(*noData);
    PXIPixel minimum(buffer.pixelProps());
    minimum.setToMinimum();
    return window.fill(minimum);
}

} // namespace Parvix
