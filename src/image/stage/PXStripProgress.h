#pragma once

namespace Parvix {

class PXIInterruptDelegate;
class PXIProgressCallback;
class PXISceneRect;

// How a stage's read and a writer's write report a step, so that both poll and report alike:
// the interrupt delegate is asked first and a non-zero answer is returned; then the progress
// delegate is told the fraction of the scene above the strip (without a strip or a scene of no
// height: 1.0 when done, else 0.0) and its answer is returned. Either delegate may be null.
[[nodiscard]] int pollThenReportProgress(PXIInterruptDelegate* interrupt,
                                         PXIProgressCallback* progress, const PXISceneRect* scene,
                                         const PXISceneRect* strip, bool done);

} // namespace Parvix
