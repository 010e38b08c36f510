/*
 * Recycles float planes by sample count. take hands out a kept plane of the requested size, or a
 * fresh one. The deleter attached to each plane gives it back through keep, which stores it while
 * the byte total fits the limit and frees it otherwise. Planes made without a pool are simply
 * freed.
 */
#include "wavix/wx2/WX2PlanePool.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

namespace Parvix {

namespace {

// The samples are left uninitialised. release hands the raw pointer to the caller, which wraps it
// in a WX2Plane.
float* freshPlane(std::size_t samples) {
    return throwingNoMemory([&] { return std::make_unique_for_overwrite<float[]>(samples); },
                            Status::WX2NoMemory)
        .release();
}

} // namespace

void WX2PlaneRelease::operator()(float* plane) const noexcept {
    if (pool != nullptr)
        pool->keep(plane, samples);
    else
        delete[] plane;
}

WX2Plane WX2PlanePool::take(std::size_t samples) {
    // The newest first: the plane let go last is the likeliest to be in the cache still.
    for (std::size_t i = m_kept.size(); i-- > 0;) {
        if (m_kept[i].first != samples)
            continue;
        std::unique_ptr<float[]> plane = std::move(m_kept[i].second);
        m_kept.erase(m_kept.begin() + std::ptrdiff_t(i));
        m_bytes -= samples * sizeof(float);
        return WX2Plane(plane.release(), WX2PlaneRelease(this, samples));
    }
    return WX2Plane(freshPlane(samples), WX2PlaneRelease(this, samples));
}

void WX2PlanePool::keep(float* plane, std::size_t samples) noexcept {
    // Taking ownership first means every path that does not store the plane frees it. Writing the
    // test as bytes > m_limit - m_bytes cannot overflow, since m_bytes only grows while it stays
    // within m_limit.
    std::unique_ptr<float[]> owned(plane);
    const std::size_t bytes = samples * sizeof(float);
    if (owned == nullptr || bytes > m_limit - m_bytes)
        return;
    try {
        m_kept.emplace_back(samples, std::move(owned));
        m_bytes += bytes;
    } catch (...) {
        // Not kept, then: freed on the way out.
    }
}

void WX2PlanePool::clear() noexcept {
    m_kept.clear();
    m_bytes = 0;
}

WX2Plane wx2UnfilledPlane(std::size_t samples, WX2PlanePool* pool) {
    return pool != nullptr ? pool->take(samples) : WX2Plane(freshPlane(samples));
}

} // namespace Parvix
