/*
 * Holds float planes of one size for an Array2D. setShape fixes the count and size with every slot
 * empty. allocate and allocateForOverwrite fill the empty slots through wx2UnfilledPlane with the
 * array's pool. setPlane and takePlane move planes in and out after checking the index, and
 * setPlane also checks the size.
 */
#include "wavix/wx2/Array2D.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>

namespace Parvix {

void Array2D<float>::setShape(int planes, std::int64_t width, std::int64_t height) {
    throwingNoMemory(
        [&] {
            m_planes.clear();
            // Clearing before resizing empties every slot, so no plane of an old size survives a
            // reshape.
            m_planes.resize(static_cast<std::size_t>(planes));
        },
        Status::WX2NoMemory);
    m_width = width;
    m_height = height;
}

void Array2D<float>::allocate() {
    const std::size_t samples = static_cast<std::size_t>(m_width * m_height);
    for (auto& p : m_planes) {
        if (!p) {
            p = wx2UnfilledPlane(samples, m_pool);
            // Only slots that were empty are zeroed; planes already present keep their samples.
            std::fill_n(p.get(), samples, 0.0f);
        }
    }
}

std::vector<bool> Array2D<float>::allocateForOverwrite() {
    const std::size_t samples = static_cast<std::size_t>(m_width * m_height);
    std::vector<bool> fresh =
        throwingNoMemory([&] { return std::vector<bool>(m_planes.size()); }, Status::WX2NoMemory);
    for (std::size_t i = 0; i < m_planes.size(); ++i) {
        if (!m_planes[i]) {
            m_planes[i] = wx2UnfilledPlane(samples, m_pool);
            // The returned bits tell the caller which planes still hold unwritten samples.
            fresh[i] = true;
        }
    }
    return fresh;
}

void Array2D<float>::checkIndex(int index) const {
    if (index < 0 || index >= planeCount()) {
        throw PXUtilException(Status::WX2PlaneIndex);
    }
}

bool Array2D<float>::hasPlane(int index) const {
    checkIndex(index);
    return m_planes[static_cast<std::size_t>(index)] != nullptr;
}

float* Array2D<float>::plane(int index) {
    checkIndex(index);
    return m_planes[static_cast<std::size_t>(index)].get();
}

const float* Array2D<float>::plane(int index) const {
    checkIndex(index);
    return m_planes[static_cast<std::size_t>(index)].get();
}

void Array2D<float>::setPlane(int index, WX2Plane plane, std::int64_t width, std::int64_t height) {
    checkIndex(index);
    // A plane of any other size is refused, so all planes keep width times height samples.
    if (width != m_width || height != m_height) {
        throw PXUtilException(Status::WX2PlaneMismatch);
    }
    m_planes[static_cast<std::size_t>(index)] = std::move(plane);
}

WX2Plane Array2D<float>::takePlane(int index) {
    checkIndex(index);
    return std::move(m_planes[static_cast<std::size_t>(index)]);
}

} // namespace Parvix
