/*
 * Implements the visits of the two mosaic-walk callbacks. Each visit looks up the visited index in
 * the stage manager, rejects entries of no streamed kind and stages without the streaming
 * interface, and clips the scene to the placed image, passing over images the scene misses.
 * IsBestQualityCallback asks each image directly and stops asking once one answers false;
 * DataForSceneCallback only records kind, id, stage and clipped scene, and download then runs the
 * exchanges in order.
 */
#include "wavix/reader/WvxletSceneCallbacks.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/net/ForeignMessageServerConnection.h"
#include "wavix/net/WvxletImageReaderInterface.h"
#include "wavix/reader/WavixImageStageManager.h"

#include <optional>

namespace Parvix {

namespace {

bool isStreamedKind(int kind) {
    return kind == WavixImageEntry::KindWX2 || kind == WavixImageEntry::KindWX3 ||
           kind == WavixImageEntry::KindWX4;
}

// The entry of a visited image, or none for an image of no streamed kind.
std::optional<WavixImageEntry> streamedEntry(const WavixImageStageManager& manager, int index) {
    const std::optional<WavixImageEntry> entry = manager.imageEntry(std::uint32_t(index));
    if (!entry || !isStreamedKind(entry->kind))
        return std::nullopt;
    return entry;
}

} // namespace

int IsBestQualityCallback::visit(const PXISceneRect& scene, int index, PXIImageStage* placedStage,
                                 PXIImageStage* stage) {
    // Once false, later visits return Ok without any check, so even a bad-kind image after that
    // does not fail the walk.
    if (!m_answer)
        return Status::Ok;
    auto* streaming = dynamic_cast<WvxletImageReaderInterface*>(stage);
    // The error stops the walk but leaves m_answer true, so the caller must also check the walk's
    // status.
    if (!streamedEntry(m_manager, index) || !streaming)
        return Status::WavixBadImageKind;
    PXISceneRect clipped;
    // A scene that misses this image leaves the answer as it was.
    if (!placedStage->clipScene(scene, clipped))
        return Status::Ok;
    m_answer = streaming->isBestQuality(clipped);
    return Status::Ok;
}

int DataForSceneCallback::visit(const PXISceneRect& scene, int index, PXIImageStage* placedStage,
                                PXIImageStage* stage) {
    const std::optional<WavixImageEntry> entry = streamedEntry(m_manager, index);
    if (!entry || !dynamic_cast<WvxletImageReaderInterface*>(stage))
        return Status::WavixBadImageKind;
    PXISceneRect clipped;
    if (!placedStage->clipScene(scene, clipped))
        return Status::Ok;
    // Kept (retained) past the walk: the mosaic may let go of the image once the visit ends.
    return statusOfVoid([&] {
        m_visits.push_back({entry->kind, entry->imageId, StageRef<PXIImageStage>(stage), clipped});
    });
}

int DataForSceneCallback::download() {
    for (const Visit& v : m_visits) {
        // Each kept stage passed the interface check in visit, which is what the calls below rely
        // on.
        auto* streaming = dynamic_cast<WvxletImageReaderInterface*>(v.stage.get());
        bool got = false;
        int status = Status::Ok;
        // WX2 images are always downloaded, without asking isBestQuality; a WX3 or WX4 image
        // already at best quality is skipped with got false.
        if (v.kind == WavixImageEntry::KindWX2) {
            if (const int set = streaming->setMaxRequestSize(m_maxRequestSize))
                return set;
            ForeignMessageServerConnection foreign(m_connection, v.imageId);
            status = streaming->dataForScene(v.scene, foreign, got);
        } else if (!streaming->isBestQuality(v.scene)) {
            if (const int set = streaming->setMaxRequestSize(m_maxRequestSize))
                return set;
            status = streaming->dataForScene(v.scene, m_connection, got);
        }
        // ORed before the status check, so an image that got data and then failed still counts.
        m_gotData = m_gotData || got;
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
