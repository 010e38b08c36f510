/*
 * Reads the mosaic: each strip is filled with the background, and then every image whose footprint
 * meets the strip is read into it through its own placed stage. Below the overview threshold, the
 * whole read goes to the overview instead. Images are found by searching the footprint index into
 * the shared list m_indexList. openImage opens them on demand as a resolution-scaling filter
 * inside an embedded image set at its pixel offset, and releaseTile closes them once their strip
 * counter says their read is done. Queries and visits open the listed images the same way and
 * release each one after use. Every public entry takes m_lock, and the private helpers run under
 * it.
 */
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/mosaic/PXIEmbeddedImage.h"
#include "filters/mosaic/PXIMosaicFilter.h"
#include "filters/multires/PXIMultiResFilter.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXIBandBuffer.h"

#include <algorithm>

namespace Parvix {

namespace {

// Lists the images whose footprint meets the query with an area; an image that only touches
// it at an edge is left out.
class ListImageStagesInSceneCallback final : public PXIRTree::SearchBBoxCallback {
public:
    // Clears the shared list first, so each search starts from empty and a mosaic without an index
    // or geo coordinates lists nothing.
    explicit ListImageStagesInSceneCallback(std::vector<int>& list) : m_list(list) {
        m_list.clear();
    }
    // The entry rectangle is unused. `overlap` is the query cut to the footprint, so a zero width
    // or height means the two only touch.
    int onHit(int id, const PXIRTree::Rect&, const PXIRTree::Rect& overlap) override {
        // One entry per image, and the list holds one slot per image: this never allocates.
        if (overlap.xmax - overlap.xmin > 0 && overlap.ymax - overlap.ymin > 0 &&
            m_list.size() < m_list.capacity())
            m_list.push_back(id);
        // Always Ok, so the search goes on to every hit.
        return Status::Ok;
    }

private:
    std::vector<int>& m_list;
};

} // namespace

// Const, but it rewrites the mutable m_indexList, so callers must hold m_lock. The footprint is
// the scene's pixel block mapped to map units with the mosaic's geo coordinates.
int PXIMosaicFilter::listImages(const PXISceneRect& scene) const {
    ListImageStagesInSceneCallback callback(m_indexList);
    if (!m_footprintIndex || !m_geoCoordinates)
        return Status::Ok;
    return m_footprintIndex->search(sceneFootprint(scene, *m_geoCoordinates), callback);
}

// Takes the lock for outside callers; code that already holds it calls placedStageLocked.
int PXIMosaicFilter::placedStage(int index, PXIImageStage*& placed, PXIImageStage*& stage) {
    std::lock_guard lock(m_lock);
    return placedStageLocked(index, placed, stage);
}

int PXIMosaicFilter::placedStageLocked(int index, PXIImageStage*& placed, PXIImageStage*& stage) {
    // An index outside the table, negative included, is refused before any image is opened.
    if (index < 0 || std::size_t(index) >= m_stages.size())
        return Status::OutOfRange;
    // A manager or a stage that runs out of memory while an image is opened answers that as the
    // open's status.
    return statusOf([&] { return openImage(std::size_t(index), placed, stage); });
}

// Opens image i in two steps, each done only once: first the source stage from the manager, then
// the placed stage. The placed stage is a multiresolution filter that rescales the source to the
// mosaic's pixel size, inside an embedded image set at the source's offset on the mosaic grid. If
// the second step fails, the source stage stays open in m_stages.
int PXIMosaicFilter::openImage(std::size_t i, PXIImageStage*& placed, PXIImageStage*& stage) {
    if (!m_stages[i]) {
        PXIImageStage* raw = nullptr;
        if (const int status = m_manager->createStage(static_cast<std::uint32_t>(i), raw))
            return status;
        if (!raw)
            return Status::FilterNoResamplerOrStage;
        m_stages[i] = StageRef<PXIImageStage>::adopt(raw);
    }
    if (!m_placedStages[i]) {
        const int status = statusOf([&] {
            const PXIGeoCoordinates& m = *m_geoCoordinates;
            const PXIGeoCoordinates* g = m_stages[i]->geoCoordinates();
            if (!g)
                return Status::MosaicGridInvalid;
            auto filter = StageRef<PXIMultiResFilter>::adopt(PXIMultiResFilter::create());
            if (!filter)
                return Status::NoMemory;
            // The scale is the source's resolution over the mosaic's: a source at 2 map units a
            // pixel in a mosaic at 0.5 is scaled by 4.
            filter->setScale(g->xResolution() / m.xResolution(),
                             g->yResolution() / m.yResolution());
            if (const int st = filter->initialize(m_stages[i].get(), 1.0, m_minMagnification,
                                                  m_maxMagnification))
                return st;
            if (const int st = filter->setLevelBias(m_levelBias))
                return st;
            if (const int st = filter->setResampleKind(m_resampleKind))
                return st;
            auto embedded = StageRef<PXIEmbeddedImage>::adopt(PXIEmbeddedImage::create());
            if (!embedded)
                return Status::NoMemory;
            const bool filterAlpha = filter->pixelProps() && filter->pixelProps()->hasAlpha();
            // 0 when the source and the mosaic agree on alpha; otherwise 2 when the mosaic's alpha
            // mode is 2, else 1.
            const int alphaMode =
                filterAlpha == m_pixelProps->hasAlpha() ? 0 : (m_alphaMode == 2 ? 2 : 1);
            // The offset is the origin difference in mosaic pixels: a source origin 100 map units
            // right of the mosaic's, at 0.5 units a pixel, lands at column 200.
            if (const int st = embedded->initialize(
                    filter.get(), m_width, m_height, (g->x() - m.x()) / m.xResolution(),
                    (g->y() - m.y()) / m.yResolution(), nullptr, nullptr, alphaMode))
                return st;
            embedded->setInterruptDelegate(interruptDelegate());
            (void)embedded->setFillBackground(false);
            (void)embedded->setMergeMode(m_mergeMode, m_tolerance);
            m_placedStages[i] = std::move(embedded);
            // -1 marks an image that is open but not in a read; releaseTile closes such an image
            // at once unless images are kept.
            m_stripCounters[i] = -1;
            return Status::Ok;
        });
        if (status != Status::Ok)
            return status;
    }
    placed = m_placedStages[i].get();
    stage = m_stages[i].get();
    return Status::Ok;
}

void PXIMosaicFilter::setInterruptDelegate(PXIInterruptDelegate* delegate) {
    std::lock_guard lock(m_lock);
    PXIOverrideAll<PXIImageStage>::setInterruptDelegate(delegate);
    for (const auto& placed : m_placedStages) {
        if (placed)
            placed->setInterruptDelegate(delegate);
    }
    if (m_overview)
        m_overview->setInterruptDelegate(delegate);
}

// The strip counter holds how many strips of the image's read are left after the current one. 0
// means its last strip was just read, so the read is ended. 1 or more means it is still reading,
// and it stays open whoever calls. Below 0 means no read, and the image is closed unless
// m_releaseAfterUse is off.
int PXIMosaicFilter::releaseTile(int index) {
    const std::size_t i = std::size_t(index);
    if (!m_placedStages[i] && !m_stages[i])
        return Status::Ok;
    if (m_stripCounters[i] == 0 && m_placedStages[i] && m_placedStages[i]->isReading()) {
        if (const int status = m_placedStages[i]->readEnd())
            return status;
    }
    if (m_stripCounters[i] >= 1 || !m_releaseAfterUse)
        return Status::Ok;
    m_placedStages[i].reset();
    m_stages[i].reset();
    return Status::Ok;
}

int PXIMosaicFilter::decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) {
    std::lock_guard lock(m_lock);
    // The whole read's scene is kept, because each image's covered part is taken against it and
    // not against the strip.
    m_readScene = scene;
    // With a threshold of 0.25, a read at magnification 0.2 comes from the overview and one at 0.5
    // from the images.
    m_readingOverview = readsOverview(scene.magnification());
    if (!m_readingOverview)
        return Status::Ok;
    if (const int status = m_overview->setStripHeight(stripHeight()))
        return status;
    return m_overview->readBegin(requested, scene);
}

int PXIMosaicFilter::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    std::lock_guard lock(m_lock);
    return statusOf([&] { return decodeImages(strip, stripScene); });
}

int PXIMosaicFilter::decodeImages(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (m_readingOverview)
        return m_overview->readStrip(strip, stripScene);
    // Refills m_indexList for this strip's footprint.
    if (const int status = listImages(stripScene))
        return status;
    // An image in the middle of its read is read for every strip up to its end, whether or not
    // the footprint search lists it: the search and the placing round differently and may
    // disagree by a pixel at the image's edge.
    for (std::size_t i = 0; i < m_stripCounters.size(); ++i) {
        if (m_stripCounters[i] >= 1 &&
            std::find(m_indexList.begin(), m_indexList.end(), int(i)) == m_indexList.end())
            m_indexList.push_back(int(i));
    }
    // Images are read into the strip in ascending index order, whatever order the search returned
    // them in, after the background fill.
    std::sort(m_indexList.begin(), m_indexList.end());
    if (const int status = fillBackground(stripScene, strip))
        return status;
    const double m = stripScene.magnification();
    for (const int a : m_indexList) {
        PXIImageStage* placed = nullptr;
        PXIImageStage* stage = nullptr;
        if (const int status = placedStageLocked(a, placed, stage))
            return status;
        if (m_stripCounters[a] >= 1) {
            if (const int status = placed->readStrip(strip, stripScene))
                return status;
            continue;
        }
        auto& embedded = *m_placedStages[a];
        if (const int status = embedded.setStripHeight(stripHeight()))
            return status;
        PXISceneRect c;
        // An image that covers nothing of the read scene is skipped, and the release below closes
        // it again.
        if (!embedded.coveredPart(m_readScene, c) || c.numRows() <= 0 || c.numColumns() <= 0)
            continue;
        // One past the last mosaic row the image covers: with an offset of 40 and a covered bottom
        // row of 59, it is 100.
        const std::int64_t bottom =
            std::int64_t(embedded.yOffsetAtMagnification(m)) + c.bottomRow() + 1;
        // The image ends above this strip.
        if (bottom <= stripScene.topRow())
            continue;
        // The image's read runs from this strip's top to its bottom row: with the strip at row 80
        // and bottom 100 it spans 20 rows, so numStrips counts the strips it will take.
        const PXISceneRect scene(stripScene.leftColumn(), stripScene.topRow(),
                                 stripScene.numColumns(), double(bottom - stripScene.topRow()), m);
        if (const int status = placed->readBegin(strip.pixelProps(), scene))
            return status;
        // With 3 strips, the counter reads 2 after this strip's decrement, then 1, then 0, when
        // releaseTile ends the read.
        m_stripCounters[a] = placed->numStrips();
        if (const int status = placed->readStrip(strip, stripScene))
            return status;
    }
    // Every counter steps down once per strip, including those of unlisted images; images that are
    // not open stay closed, because releaseTile returns early for them.
    for (std::size_t i = 0; i < m_stripCounters.size(); ++i) {
        --m_stripCounters[i];
        if (const int status = releaseTile(int(i)))
            return status;
    }
    return Status::Ok;
}

int PXIMosaicFilter::decodeEnd() {
    std::lock_guard lock(m_lock);
    if (m_readingOverview) {
        m_readingOverview = false;
        return m_overview->readEnd();
    }
    // An image's end answers the stop that ended the read as its status: every other image's
    // read is still ended and closed, or the next read would go on from a read left open.
    int first = Status::Ok;
    for (std::size_t i = 0; i < m_placedStages.size(); ++i) {
        // A counter above 0 is a read cut short; a counter of 0 was already ended by releaseTile.
        if (m_placedStages[i] && m_stripCounters[i] > 0) {
            m_stripCounters[i] = 0;
            const int status = m_placedStages[i]->readEnd();
            if (first == Status::Ok)
                first = status;
        }
        // Images are closed at the end even if unread, unless they are kept.
        if (m_releaseAfterUse) {
            m_placedStages[i].reset();
            m_stages[i].reset();
        }
    }
    return first;
}

PXModificationFlags PXIMosaicFilter::modifications(const PXISceneRect& scene) const {
    std::lock_guard lock(m_lock);
    // Opening images changes the table, hence the const_cast under the lock.
    auto* self = const_cast<PXIMosaicFilter*>(this);
    std::vector<int> listed;
    // Without the list, or with an image that cannot be opened, what the pixels went through is
    // not known: never answered as lossless.
    if (listImages(scene) != Status::Ok || statusOfVoid([&] { listed = m_indexList; }))
        return PXModUnknown;
    // One image or none counts as lossless and two or more as mosaicked; each image then adds its
    // own flags.
    PXModificationFlags flags = listed.size() >= 2 ? PXModMosaicked : PXModLossless;
    for (const int b : listed) {
        PXIImageStage* placed = nullptr;
        PXIImageStage* stage = nullptr;
        if (self->placedStageLocked(b, placed, stage) != Status::Ok) {
            // An image half opened is closed again.
            (void)self->releaseTile(b);
            flags |= PXModUnknown;
            continue;
        }
        // The image's own flags are added, then it is released; an image in the middle of a read
        // stays open.
        flags |= placed->modifications(scene);
        (void)self->releaseTile(b);
    }
    return flags;
}

std::int64_t PXIMosaicFilter::sceneSizeKB(const PXISceneRect& scene) const {
    std::lock_guard lock(m_lock);
    auto* self = const_cast<PXIMosaicFilter*>(this);
    // The mosaic's own size in KB: 1000 columns by 1000 rows at 3 bytes a pixel gives 2929.
    // Negative extents count as 0.
    const std::int64_t own = std::int64_t(std::max(scene.numColumns(), 0)) *
                             (m_pixelProps ? m_pixelProps->bytesPerPixel() : 0) *
                             std::max(scene.numRows(), 0) / 1024;
    std::vector<int> listed;
    if (listImages(scene) != Status::Ok || statusOfVoid([&] { listed = m_indexList; }))
        return 0;
    std::int64_t sum = 0;
    for (const int b : listed) {
        PXIImageStage* placed = nullptr;
        PXIImageStage* stage = nullptr;
        if (self->placedStageLocked(b, placed, stage) != Status::Ok) {
            (void)self->releaseTile(b);
            continue;
        }
        sum += placed->sceneSizeKB(scene);
        (void)self->releaseTile(b);
    }
    // The smaller of the two; no listed image, or none that opens, gives 0.
    return std::min(own, sum);
}

int PXIMosaicFilter::forEachStageInScene(const PXISceneRect& scene, InSceneCallback& callback) {
    std::lock_guard lock(m_lock);
    if (const int status = listImages(scene))
        return status;
    // The callback may query the mosaic again, which reuses the list.
    std::vector<int> listed;
    if (const int status = statusOfVoid([&] { listed = m_indexList; }))
        return status;
    for (const int b : listed) {
        PXIImageStage* placed = nullptr;
        PXIImageStage* stage = nullptr;
        // An image that fails to open is released, and its status ends the visit.
        if (const int status = placedStageLocked(b, placed, stage)) {
            (void)releaseTile(b);
            return status;
        }
        // A visit's non-zero answer is returned as the status of the whole call.
        if (const int status = callback.visit(scene, b, placed, stage))
            return status;
        if (const int status = releaseTile(b))
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
