#pragma once

#include "wavix/wx2/WX2PlanePool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

template <class T>
class Array2D;

// Planes of equal size, one per band, row-major. Every plane is owned by its array; moving a
// plane to another array moves its ownership. Allocation failures throw PXUtilException 9014.
// With a pool, planes are taken from it and go back to it.
template <>
class Array2D<float> {
public:
    Array2D() = default;
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;
    virtual ~Array2D() = default;

    // Sizes the array for `planes` planes of width x height without allocating them.
    void setShape(int planes, std::int64_t width, std::int64_t height);
    // Allocates every plane not yet present, filled with zeros.
    void allocate();
    // Allocates every plane not yet present without filling it, for a caller that writes every
    // sample before any is read. Returns a bit per plane, set for the planes it allocated.
    std::vector<bool> allocateForOverwrite();
    bool hasPlane(int index) const;
    // 8001 for an index outside the array.
    float* plane(int index);
    const float* plane(int index) const;
    // 8001 outside the array, 8017 when the plane's size differs.
    void setPlane(int index, WX2Plane plane, std::int64_t width, std::int64_t height);
    WX2Plane takePlane(int index);
    // The pool of the planes allocated from now on; null for none.
    void setPool(WX2PlanePool* pool) { m_pool = pool; }
    WX2PlanePool* pool() const { return m_pool; }

    int planeCount() const { return static_cast<int>(m_planes.size()); }
    std::int64_t stride() const { return m_width; }
    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

private:
    void checkIndex(int index) const;

    std::vector<WX2Plane> m_planes;
    WX2PlanePool* m_pool = nullptr;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
};

} // namespace Parvix
