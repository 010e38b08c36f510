#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

class WX2PlanePool;

// Gives a plane back to the pool it was taken from, or frees it when it has none.
struct WX2PlaneRelease {
    WX2PlanePool* pool = nullptr;
    std::size_t samples = 0;

    WX2PlaneRelease() = default;
    WX2PlaneRelease(WX2PlanePool* owner, std::size_t count) : pool(owner), samples(count) {}
    // A plane made with new[] is freed as one.
    WX2PlaneRelease(std::default_delete<float[]>) {}
    void operator()(float* plane) const noexcept;
};
using WX2Plane = std::unique_ptr<float[], WX2PlaneRelease>;

// The planes of the strips of one scene. Strip after strip the trees ask for planes of the same
// sizes; kept here when a strip lets them go, they serve the next strip without a trip through
// the allocator, which hands large blocks back to the system and takes fresh ones again, each
// page of them a fault (on a virtual machine, and under memory pressure, more than the work done
// in it). Kept within a byte limit. Used by one decoder on one thread; it must outlive every plane
// taken from it.
class WX2PlanePool {
public:
    explicit WX2PlanePool(std::size_t byteLimit) : m_limit(byteLimit) {}
    WX2PlanePool(const WX2PlanePool&) = delete;
    WX2PlanePool& operator=(const WX2PlanePool&) = delete;

    // A plane of `samples` samples, whatever they hold: a kept one of that size if any. Throws
    // PXUtilException 9014 when memory runs out.
    [[nodiscard]] WX2Plane take(std::size_t samples);
    // Frees the kept planes.
    void clear() noexcept;
    std::size_t bytesKept() const { return m_bytes; }

private:
    friend struct WX2PlaneRelease;
    void keep(float* plane, std::size_t samples) noexcept;

    std::size_t m_limit;
    std::size_t m_bytes = 0;
    std::vector<std::pair<std::size_t, std::unique_ptr<float[]>>> m_kept;
};

// A plane of `samples` samples, whatever they hold, from the pool when there is one. Throws
// PXUtilException 9014 when memory runs out.
[[nodiscard]] WX2Plane wx2UnfilledPlane(std::size_t samples, WX2PlanePool* pool);

} // namespace Parvix
