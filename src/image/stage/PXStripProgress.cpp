/*
 * One step of a read or a write: a non-zero interrupt status ends it before any progress is
 * reported.
 */
#include "image/stage/PXStripProgress.h"

#include "core/PXStatus.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIDelegates.h"

namespace Parvix {

int pollThenReportProgress(PXIInterruptDelegate* interrupt, PXIProgressCallback* progress,
                           const PXISceneRect* scene, const PXISceneRect* strip, bool done) {
    if (interrupt) {
        if (const int status = interrupt->interruptStatus())
            return status;
    }
    if (!progress)
        return Status::Ok;
    float fraction = done ? 1.0f : 0.0f;
    // Needs both rects and a positive scene height; otherwise only `done` decides, and no division
    // by zero occurs.
    if (scene && strip && scene->height() > 0)
        fraction = static_cast<float>((strip->y() - scene->y()) / scene->height());
    return progress->reportProgress(fraction);
}

} // namespace Parvix
