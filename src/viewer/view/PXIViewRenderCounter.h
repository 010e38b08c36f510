#pragma once

#include "viewer/view/PXIViewer.h"

#include <atomic>

namespace Parvix {

// Counts the views a viewer rendered: whoever waits for a view to settle runs the loop until a
// round renders nothing new.
struct PXIViewRenderCounter final : PXIViewer::Observer {
    PXIViewRenderCounter() : Observer(kViewRendered) {}
    void onViewRendered(const PXISceneRect&, const PXIBandBuffer&, int) override {
        renders.fetch_add(1);
    }
    std::atomic<int> renders{0};
};

} // namespace Parvix
