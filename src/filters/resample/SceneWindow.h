#pragma once

#include "core/IntRect.h"

namespace Parvix {

class PXISceneRect;

// A window in pixel coordinates of one magnification. The right and bottom edges are exclusive
// (x1 = x + width) and nothing is rounded, so a window can start and end between pixels.
struct SceneWindow {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    friend bool operator==(const SceneWindow&, const SceneWindow&) = default;
};

// `scene` relative to the upper-left corner of `reference`, in doubles.
SceneWindow sceneWindowIn(const PXISceneRect& scene, const PXISceneRect& reference);

// The integer pixels of `scene` relative to the first pixel of `reference`. The arguments come in
// the opposite order to sceneWindowIn's. Differences that leave the int range saturate.
IntRect sceneRectIn(const PXISceneRect& reference, const PXISceneRect& scene);

} // namespace Parvix
