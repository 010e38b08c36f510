#pragma once

#include "wavix/wx2/Array2D.h"
#include "wavix/wx2/WX2HuffmanDecoder.h"

#include <vector>

namespace Parvix {

// Zero-filling a leaf's planes costs as much as writing them, and the code blocks of a complete
// file write every sample. The planes are allocated unfilled instead; the rectangles written are
// recorded, and finish() zeros only what none of them covered (an absent block, band or leaf).
// Planes present before are left as they were. If finish() is never reached (a throw), the
// destructor zeros the new planes whole, so no unfilled sample is ever read.
class WX2PlaneCoverage {
public:
    // Allocates the planes `planes` lacks; `region` is where their first sample lies.
    WX2PlaneCoverage(Array2D<float>& planes, const WX2Rect& region);
    WX2PlaneCoverage(const WX2PlaneCoverage&) = delete;
    WX2PlaneCoverage& operator=(const WX2PlaneCoverage&) = delete;
    ~WX2PlaneCoverage();

    // Every sample of `rect` (inside the region) in plane `plane` has been written.
    void written(int plane, const WX2Rect& rect);
    // Zeros the samples of the new planes that no written rectangle covered.
    void finish();

private:
    void zeroUncovered(int plane);

    Array2D<float>& m_planes;
    WX2Rect m_region;
    std::vector<bool> m_fresh;
    std::vector<std::vector<WX2Rect>> m_written;
    bool m_finished = false;
};

} // namespace Parvix
