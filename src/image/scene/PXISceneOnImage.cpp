/*
 * Binds a floating-point scene to the image it lies on so the scene can be checked against, or cut
 * to, the image's size at the scene's magnification. setScene stores the rectangle first and then,
 * depending on the mode, keeps it, validates it or clips it. move shifts the origin and goes
 * through setScene. The image is only pointed to.
 */
#include "image/scene/PXISceneOnImage.h"

#include "core/PXStatus.h"
#include "image/stage/PXIImage.h"

#include <algorithm>

namespace Parvix {

PXISceneOnImage::PXISceneOnImage(const PXIImage& image)
    : m_image(&image), m_scene(0, 0, image.width(), image.height(), 1.0) {}

bool PXISceneOnImage::isValid() const {
    const double m = m_scene.magnification();
    // Negative origins and negative magnifications are rejected before the image is asked for its
    // size.
    if (m_scene.x() < 0 || m_scene.y() < 0 || m < 0)
        return false;
    std::uint32_t width = 0, height = 0;
    if (m_image->dimensionsAtMagnification(m, width, height) != Status::Ok)
        return false;
    return m_scene.rightEdge() <= width && m_scene.bottomEdge() <= height &&
           m <= m_image->maxMagnification() && m >= m_image->minMagnification();
}

// Clipping (0,0,10,10) to (5,5,10,10) gives (5,5,5,5); the magnification of other is ignored.
bool PXISceneOnImage::clipTo(const PXISceneRect& other) {
    const double left = std::max(m_scene.x(), other.x());
    const double top = std::max(m_scene.y(), other.y());
    const double right = std::min(m_scene.rightEdge(), other.rightEdge());
    const double bottom = std::min(m_scene.bottomEdge(), other.bottomEdge());
    // Written so that NaN edges fail as well.
    if (!(right >= left) || !(bottom >= top))
        return false;
    // An overlap only 1e-8 thick is treated as empty.
    if (right - left <= 1e-8 || bottom - top <= 1e-8)
        return false;
    m_scene = PXISceneRect(left, top, right - left, bottom - top, m_scene.magnification());
    return true;
}

bool PXISceneOnImage::clipToImage() {
    const double m = m_scene.magnification();
    std::uint32_t width = 0, height = 0;
    if (m_image->dimensionsAtMagnification(m, width, height) != Status::Ok)
        return false;
    return clipTo(PXISceneRect(0, 0, width, height, m));
}

int PXISceneOnImage::setScene(const PXISceneRect& scene, int mode) {
    // The scene is stored before the check, so a failed validation or clip leaves the new,
    // unclipped scene in place.
    m_scene = scene;
    switch (mode) {
    case kKeep:
        return Status::Ok;
    case kValidate:
        return isValid() ? Status::Ok : Status::SceneNotValid;
    case kClip:
        return clipToImage() ? Status::Ok : Status::SceneNotValid;
    default:
        return Status::InvalidArgument;
    }
}

int PXISceneOnImage::move(double dx, double dy, int mode) {
    const PXISceneRect moved(m_scene.x() + dx, m_scene.y() + dy, m_scene.width(), m_scene.height(),
                             m_scene.magnification());
    return setScene(moved, mode);
}

} // namespace Parvix
