/*
 * Tracks which parts of newly allocated, unfilled planes have been written, so that only the gaps
 * are zeroed. The constructor has the array allocate the planes it lacks and records which are
 * new. written clips each rectangle to the region and records it for new planes only. finish zeros
 * what no rectangle covered in each new plane; if finish was never reached, the destructor zeros
 * the new planes whole. Rectangles are in image coordinates, while plane rows and columns count
 * from the region's top-left corner.
 */
#include "wavix/wx2/WX2PlaneCoverage.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>

namespace Parvix {

// m_written gets one list per plane, and m_fresh holds the per-plane flags from
// allocateForOverwrite. Both are indexed by plane number in every later call.
WX2PlaneCoverage::WX2PlaneCoverage(Array2D<float>& planes, const WX2Rect& region)
    : m_planes(planes), m_region(region) {
    m_written = throwingNoMemory(
        [&] {
            return std::vector<std::vector<WX2Rect>>(static_cast<std::size_t>(planes.planeCount()));
        },
        Status::WX2NoMemory);
    m_fresh = planes.allocateForOverwrite();
}

WX2PlaneCoverage::~WX2PlaneCoverage() {
    if (m_finished) {
        return;
    }
    // Each new plane is treated as width * height contiguous samples, starting at its first
    // sample.
    const auto samples = static_cast<std::size_t>(m_planes.width() * m_planes.height());
    for (int b = 0; b < m_planes.planeCount(); ++b) {
        if (m_fresh[static_cast<std::size_t>(b)]) {
            std::fill_n(m_planes.plane(b), samples, 0.0f);
        }
    }
}

void WX2PlaneCoverage::written(int plane, const WX2Rect& rect) {
    // An empty clip is dropped: a rectangle lying right of the region, for example, gives x0 > x1.
    // Rectangles on planes that existed before are dropped too, since nothing of theirs is zeroed.
    const WX2Rect r{std::max(rect.x0, m_region.x0), std::max(rect.y0, m_region.y0),
                    std::min(rect.x1, m_region.x1), std::min(rect.y1, m_region.y1)};
    if (r.x0 > r.x1 || r.y0 > r.y1 || !m_fresh[static_cast<std::size_t>(plane)]) {
        return;
    }
    throwingNoMemory([&] { m_written[static_cast<std::size_t>(plane)].push_back(r); },
                     Status::WX2NoMemory);
}

void WX2PlaneCoverage::finish() {
    for (int b = 0; b < m_planes.planeCount(); ++b) {
        if (m_fresh[static_cast<std::size_t>(b)]) {
            zeroUncovered(b);
        }
    }
    m_finished = true;
}

// The rows split into runs over which the same rectangles cross every row; in each run the
// columns between the rectangles' spans are zeroed.
void WX2PlaneCoverage::zeroUncovered(int plane) {
    const std::vector<WX2Rect>& rects = m_written[static_cast<std::size_t>(plane)];
    float* samples = m_planes.plane(plane);
    const std::int64_t stride = m_planes.stride();
    std::vector<std::int64_t> edges;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    throwingNoMemory(
        [&] {
            edges.reserve(2 * rects.size() + 2);
            spans.reserve(rects.size());
        },
        Status::WX2NoMemory);
    // The region's top and the row after its bottom bound the runs, and each rectangle adds its
    // own two row edges. Between two consecutive distinct edges no rectangle starts or ends.
    edges.push_back(m_region.y0);
    edges.push_back(m_region.y1 + 1);
    for (const WX2Rect& r : rects) {
        edges.push_back(r.y0);
        edges.push_back(r.y1 + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const std::int64_t top = edges[e];
        const std::int64_t bottom = edges[e + 1];
        spans.clear();
        for (const WX2Rect& r : rects) {
            // No rectangle edge lies inside [top, bottom), so a rectangle reaching top and bottom
            // - 1 covers every row of the run, and any other rectangle misses the run entirely.
            if (r.y0 <= top && r.y1 >= bottom - 1) {
                spans.emplace_back(r.x0, r.x1);
            }
        }
        // Sorting by first column lets one left-to-right sweep zero the gaps, with x as the first
        // column not yet known to be covered. Overlapping spans only push x forward. For columns
        // 0..9 with spans (2,4) and (3,6): 0..1 is zeroed, x becomes 5 and then 7, and 7..9 is
        // zeroed.
        std::sort(spans.begin(), spans.end());
        for (std::int64_t y = top; y < bottom; ++y) {
            float* row = samples + (y - m_region.y0) * stride;
            const std::int64_t x0 = m_region.x0;
            std::int64_t x = x0;
            for (const auto& [first, last] : spans) {
                if (first > x) {
                    std::fill(row + (x - x0), row + (first - x0), 0.0f);
                }
                x = std::max(x, last + 1);
            }
            if (x <= m_region.x1) {
                std::fill(row + (x - x0), row + (m_region.x1 + 1 - x0), 0.0f);
            }
        }
    }
}

} // namespace Parvix
