#pragma once

#include "formats/jpeg2000/Jpeg2000ReaderJPIPSource.h"
#include "image/scene/PXISceneRect.h"
#include "viewer/cache/PXIImagelet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace Parvix {

// The JPIP source as the pixel cache's progressive source: each new scene becomes a window,
// and a download waits until enough of it has arrived.
class JPIPDownloader : public Jpeg2000ReaderJPIPSource, public PXIImagelet {
public:
    static constexpr std::chrono::milliseconds kWaitStep{1000};

    // Posts a window for a scene other than the last one posted, then, while the client has a
    // request outstanding, waits for the notifier's signal (looking again at idleness each
    // second). Status::JPIPConnectionLost when the client is dead afterwards.
    [[nodiscard]] int downloadScene(const PXISceneRect& scene, bool& more) override;
    // Never best: the cache keeps asking while requests are outstanding.
    [[nodiscard]] int isBestQuality(const PXISceneRect& scene, bool& best) override;
    [[nodiscard]] int updateCount(const PXISceneRect& scene, std::uint32_t& count) override;

private:
    // Guards the last scene posted; workers download concurrently.
    std::mutex m_sceneMutex;
    std::optional<PXISceneRect> m_lastScene;
    std::atomic<std::uint32_t> m_updates{0};
};

} // namespace Parvix
