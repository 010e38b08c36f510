#pragma once

#include <cstdint>

namespace Parvix {

class PXISceneRect;

// A progressive source: the streaming downloaders fetch the data of a view piece by piece, and
// the pixel cache's jobs ask them for it on pool threads. The cache never owns one.
class PXIImagelet {
public:
    // Fetches data for the scene, blocking until some has arrived or nothing more will come;
    // `more` becomes true when the cache should call again for the same region.
    [[nodiscard]] virtual int downloadScene(const PXISceneRect& scene, bool& more) = 0;
    // Whether the data held for the scene is final, so a tile decoded from it cannot improve.
    [[nodiscard]] virtual int isBestQuality(const PXISceneRect& scene, bool& best) = 0;
    // A number that changes whenever new data for the scene has arrived.
    [[nodiscard]] virtual int updateCount(const PXISceneRect& scene, std::uint32_t& count) = 0;

protected:
    PXIImagelet() = default;
    PXIImagelet(const PXIImagelet&) = default;
    PXIImagelet& operator=(const PXIImagelet&) = default;
    // Never deleted through this interface.
    ~PXIImagelet() = default;
};

} // namespace Parvix
