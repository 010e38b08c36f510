#pragma once

#include "image/scene/PXISceneRect.h"

namespace Parvix {

class PXIImage;

// A scene bound to the image it lies on, to validate or clip it. The image is not retained: the
// caller keeps it alive.
class PXISceneOnImage {
public:
    static constexpr int kKeep = 1;
    static constexpr int kValidate = 2;
    static constexpr int kClip = 3;

    // The whole image at magnification 1.0.
    explicit PXISceneOnImage(const PXIImage& image);
    PXISceneOnImage(const PXIImage& image, const PXISceneRect& scene)
        : m_image(&image), m_scene(scene) {}

    const PXISceneRect& scene() const { return m_scene; }

    // Inside the image at its magnification, and the magnification within the image's range.
    bool isValid() const;
    // Becomes the intersection with `other` (keeping its own magnification); false when the
    // intersection is empty or thinner than 1e-8.
    bool clipTo(const PXISceneRect& other);
    bool clipToImage();
    // Stores the scene, then: kKeep 0; kValidate 0 or Status::SceneNotValid; kClip 0 (clipped)
    // or Status::SceneNotValid; another mode Status::InvalidArgument.
    [[nodiscard]] int setScene(const PXISceneRect& scene, int mode);
    [[nodiscard]] int move(double dx, double dy, int mode);

private:
    const PXIImage* m_image;
    PXISceneRect m_scene;
};

} // namespace Parvix
