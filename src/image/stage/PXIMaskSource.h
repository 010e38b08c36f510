#pragma once

#include "core/PXIReferenceCountedObject.h"

namespace Parvix {

class PXISceneRect;
class PXIRowSpanMask;

// The pixels of a scene that a composite may take. A stage hands one out through maskSource;
// no stage of this system supplies one, but the compositing honours it when one is given.
class PXIMaskSource : public PXIReferenceCountedObject {
public:
    [[nodiscard]] virtual int maskForScene(const PXISceneRect& scene, PXIRowSpanMask& mask) = 0;
};

} // namespace Parvix
