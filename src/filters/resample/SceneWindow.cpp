/*
 * Expresses one scene rectangle relative to another, in two forms. sceneWindowIn gives an
 * unrounded window of doubles taken from the scenes' x, y and far edges. sceneRectIn gives integer
 * pixel bounds whose differences saturate at the int range.
 */
#include "filters/resample/SceneWindow.h"

#include "image/scene/PXISceneRect.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Parvix {

namespace {
// Scene corners saturate at the int range, so their differences can leave it.
std::int32_t difference(std::int32_t a, std::int32_t b) {
    // Example: a = INT32_MAX and b = -1 give 2147483648 in 64 bits, which clamps back to INT32_MAX
    // instead of wrapping negative.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t(a) - b, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}
} // namespace

SceneWindow sceneWindowIn(const PXISceneRect& scene, const PXISceneRect& reference) {
    return {scene.x() - reference.x(), scene.y() - reference.y(), scene.rightEdge() - reference.x(),
            scene.bottomEdge() - reference.y()};
}

IntRect sceneRectIn(const PXISceneRect& reference, const PXISceneRect& scene) {
    const std::int32_t left = reference.leftColumn();
    const std::int32_t top = reference.topRow();
    return {difference(scene.leftColumn(), left), difference(scene.topRow(), top),
            difference(scene.rightColumn(), left), difference(scene.bottomRow(), top)};
}

} // namespace Parvix
