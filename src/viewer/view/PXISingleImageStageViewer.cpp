/*
 * Implements the one-stage viewer: every image query goes to the pipeline's output stage and gets
 * null, 0 or a magnification of 1 when there is no pipeline or output. setImageStage swaps the
 * source under the viewer mutex. It builds the cache and display chain only while a control is
 * attached, then fits the view, publishes the snapshot and tells observers once the lock is
 * released. readScene reads the output directly when the asked magnification is one of its levels.
 * Otherwise it reads the nearest level and resamples into the buffer. The stored wait limit is
 * handed to every cache that is built.
 */
#include "viewer/view/PXISingleImageStageViewer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "filters/resample/SceneWindow.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXLevels.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/control/PXDisplayPicture.h"
#include "viewer/control/PXIControl.h"

#include <algorithm>
#include <cmath>

namespace Parvix {

PXISingleImageStageViewer::Pipeline::~Pipeline() = default;

PXISingleImageStageViewer::PXISingleImageStageViewer() = default;

// Drops the image first, as PXIViewer's destructor expects, then frees the pipeline while the pool
// that serves its cache is still running; the pool stops later, in PXIThreadedViewer's destructor.
PXISingleImageStageViewer::~PXISingleImageStageViewer() {
    (void)setImageStage(nullptr, nullptr);
    m_pipeline.reset();
}

PXIImageStage* PXISingleImageStageViewer::outputStage() const {
    return m_pipeline ? m_pipeline->outputStage() : nullptr;
}

const PXIGeoCoordinates* PXISingleImageStageViewer::geoCoordinates() const {
    const PXIImageStage* output = outputStage();
    return output ? output->geoCoordinates() : nullptr;
}

const PXIPixel* PXISingleImageStageViewer::pixelProps() const {
    const PXIImageStage* output = outputStage();
    return output ? output->pixelProps() : nullptr;
}

std::uint32_t PXISingleImageStageViewer::imageWidth() const {
    const PXIImageStage* output = outputStage();
    return output ? output->width() : 0;
}

std::uint32_t PXISingleImageStageViewer::imageHeight() const {
    const PXIImageStage* output = outputStage();
    return output ? output->height() : 0;
}

double PXISingleImageStageViewer::minMagnification() const {
    const PXIImageStage* output = outputStage();
    // Without an output both bounds are 1.0.
    return output ? output->minMagnification() : 1.0;
}

double PXISingleImageStageViewer::maxMagnification() const {
    const PXIImageStage* output = outputStage();
    // The stage's own maximum is capped, so a stage allowing 8 still gives 2.
    return output ? std::min(output->maxMagnification(), kMaxViewMagnification) : 1.0;
}

const PXIPixel* PXISingleImageStageViewer::imageBackgroundPixel() const {
    const PXIImageStage* output = outputStage();
    return output ? output->backgroundPixel() : nullptr;
}

PXIPixelCacheFilter* PXISingleImageStageViewer::pixelCacheFilter() const {
    return m_pipeline ? m_pipeline->cache() : nullptr;
}

PXIBandSelectFilter* PXISingleImageStageViewer::bandSelectFilter() const {
    return m_pipeline ? m_pipeline->bandSelectFilter() : nullptr;
}

void PXISingleImageStageViewer::setWaitTimeLimit(std::chrono::steady_clock::duration limit) {
    // Taken so that a pipeline built under the same mutex reads either the old limit or the new
    // one, never a half-written value.
    PXMutexLock lock(&viewerMutex());
    m_waitLimit = limit;
    if (PXIPixelCacheFilter* cache = pixelCacheFilter())
        cache->setWaitTimeLimit(limit);
}

// A chain that cannot be built shows nothing of the image: the viewer then has none, rather than
// an image without an output stage that every paint, read and export would meet.
int PXISingleImageStageViewer::buildPipeline() {
    if (!m_pipeline)
        return Status::NullPointer;
    // On failure the chain is emptied and the source dropped, so the stage is not kept alive and
    // hasImage turns false.
    const int status = buildDisplayPipeline();
    if (status != Status::Ok) {
        m_pipeline->clear();
        m_pipeline->setSource(nullptr, nullptr);
        setHasImage(false);
    }
    return status;
}

int PXISingleImageStageViewer::buildDisplayPipeline() {
    // The cache is built on this viewer's pool and given this viewer as its notification callback;
    // a nonzero status ends the build.
    if (const int status = m_pipeline->buildCache(&pool(), this))
        return status;
    // A freshly built cache starts with the stored limit rather than none.
    m_pipeline->cache()->setWaitTimeLimit(m_waitLimit);
    const PXIPixel* cached = m_pipeline->cache()->pixelProps();
    if (!cached)
        return Status::NullPointer;
    PXSampleType type = cached->sampleType();
    std::uint16_t bands = cached->numBands();
    PXColorScheme scheme = cached->colorScheme();
    // type, bands and scheme start as the cache's pixel and are changed in place to the pixel that
    // will be shown. The display chain then converts to that pixel.
    if (PXIControl* shown = control())
        shown->chooseDisplayPixel(type, bands, scheme);
    else
        chooseDisplayPixelLayout(type, bands, scheme);
    return statusOf([&] {
        return m_pipeline->buildDisplayChain(PXIPixel(scheme, bands, type), forceBandSelect());
    });
}

int PXISingleImageStageViewer::clearPipeline() {
    if (m_pipeline)
        m_pipeline->clear();
    return Status::Ok;
}

int PXISingleImageStageViewer::setImageStage(PXIImageStage* stage, PXIImagelet* imagelet) {
    int built = Status::Ok;
    {
        PXMutexLock lock(&viewerMutex());
        // The same stage again changes nothing: no rebuild, no snapshot, no notification.
        if (m_pipeline && m_pipeline->source() == stage)
            return Status::Ok;
        if (const int status = clearPipeline())
            return status;
        // Set before building, because fitToWindow does nothing while hasImage is false.
        setHasImage(stage != nullptr);
        if (stage) {
            if (!m_pipeline) {
                if (const int status =
                        statusOfVoid([&] { m_pipeline = std::make_unique<Pipeline>(); }))
                    return status;
            }
            m_pipeline->setSourceMaskingAlpha(stage, imagelet);
            // Without a control nothing is built yet; setControl builds the pipeline later, since
            // hasImage is already true.
            if (control()) {
                built = buildPipeline();
                if (built == Status::Ok)
                    fitToWindow();
                else
                    stage = nullptr;
            }
        } else if (m_pipeline) {
            // Nothing is shown, so nothing keeps the old image alive.
            m_pipeline->setSource(nullptr, nullptr);
        }
        // Published while the mutex is held, so the control's snapshot matches the source just
        // set.
        publishViewSnapshot();
    }
    // Runs after the viewer mutex is released.
    notifyObservers(Observer::kStageChanged,
                    [&](Observer& observer) { observer.onStageChanged(stage); });
    return built;
}

int PXISingleImageStageViewer::readSceneForObserver(const PXISceneRect& scene,
                                                    PXIResampler* resampler,
                                                    PXIBandBuffer& buffer) {
    // Held across the read, so that no read of this viewer's own comes in between and is taken
    // for the observer's.
    PXMutexLock lock(&viewerMutex());
    const PXIPixelCacheFilter::SideReads side(pixelCacheFilter());
    // readScene locks the viewer mutex again on this same thread; `side` stays alive until the
    // read returns.
    return readScene(scene, resampler, buffer);
}

int PXISingleImageStageViewer::readScene(const PXISceneRect& scene, PXIResampler* resampler,
                                         PXIBandBuffer& buffer) {
    PXMutexLock lock(&viewerMutex());
    PXIImageStage* output = outputStage();
    // Without an output the buffer is left as the caller filled it, with Ok.
    if (!output)
        return Status::Ok;
    const double m = scene.magnification();
    // `read` is the stage level that m snaps to; it equals m when m is a level itself.
    const double read = snapMagnificationInRange(m, *output, kViewLevelBias);
    output->setProgressDelegate(nullptr);
    output->setInterruptDelegate(nullptr);
    // A relative gap under 1e-6 counts as a level, and the output is then read without resampling.
    if (std::fabs(read / m - 1) < 1e-6) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (const int status = output->dimensionsAtMagnification(m, width, height))
            return status;
        const PXISceneRect clipped = scene.clippedTo(width, height);
        // The whole scene lies in the image: one read straight into the caller's buffer, one strip
        // for all rows.
        if (clipped == scene) {
            (void)output->setStripHeight(scene.numRows());
            return output->read(scene, buffer);
        }
        // The scene misses the image entirely, so nothing is read.
        if (clipped.numColumns() <= 0 || clipped.numRows() <= 0)
            return Status::Ok;
        // Offset of the clipped part inside the buffer. For example, scene x -3.4 and clipped x 0
        // give dx 3; with 10 scene columns and 8 clipped ones, 3 + 8 > 10, so dx drops to 2 to
        // keep the window inside the buffer.
        std::int64_t dx = std::int64_t(std::floor(clipped.x() - scene.x()));
        std::int64_t dy = std::int64_t(std::floor(clipped.y() - scene.y()));
        if (dx + clipped.numColumns() > scene.numColumns())
            --dx;
        if (dy + clipped.numRows() > scene.numRows())
            --dy;
        (void)output->setStripHeight(clipped.numRows());
        return statusOf([&] {
            // A negative offset is clamped to 0.
            PXIBandBuffer window(buffer, std::uint32_t(std::max<std::int64_t>(dx, 0)),
                                 std::uint32_t(std::max<std::int64_t>(dy, 0)),
                                 std::uint32_t(clipped.numColumns()),
                                 std::uint32_t(clipped.numRows()));
            return output->read(clipped, window);
        });
    }
    // Not a level: the scene is clipped to the image's size at m.
    const PXISceneRect clipped = scene.clippedTo(imageWidth() * m, imageHeight() * m);
    if (clipped.numColumns() <= 0 || clipped.numRows() <= 0)
        return Status::Ok;
    // r maps the clipped rect from m to the read level. If a view at 0.75 is read from level 1, r
    // is 4/3, and a clipped rect 300 wide becomes a window 400 wide.
    const double r = read / m;
    const PXISceneRect window(clipped.x() * r, clipped.y() * r, clipped.width() * r,
                              clipped.height() * r, read);
    // The caller's resampler wins over the viewer's own; with neither, this path cannot run.
    PXIResampler* used = resampler ? resampler : this->resampler();
    if (!used)
        return Status::ViewerNoResampler;
    // The resampler names the part of the level it needs for the window; an empty source, or no
    // pixel description, reads nothing.
    const PXISceneRect source = used->sourceSceneFor(*output, window);
    const PXIPixel* props = output->pixelProps();
    if (!props || source.numColumns() <= 0 || source.numRows() <= 0)
        return Status::Ok;
    return statusOf([&] {
        PXIBandBuffer sourceBuffer(*props, std::uint32_t(source.numColumns()),
                                   std::uint32_t(source.numRows()));
        (void)output->setStripHeight(source.numRows());
        if (const int status = output->read(source, sourceBuffer))
            return status;
        // The resampled pixels land where the clipped rect lies inside the scene, leaving the rest
        // of the buffer as filled.
        return used->resampleBandBuffer(buffer, sceneRectIn(scene, clipped), sourceBuffer,
                                        sceneWindowIn(window, source));
    });
}

} // namespace Parvix
