#include "formats/jpeg2000/JPIPDownloader.h"

#include "core/PXStatus.h"

namespace Parvix {

int JPIPDownloader::downloadScene(const PXISceneRect& scene, bool& more) {
    {
        const std::lock_guard lock(m_sceneMutex);
        if (!m_lastScene || !(*m_lastScene == scene)) {
            // Remembered only once posted, so that a failed post is tried again.
            if (const int status = postWindow(scene))
                return status;
            m_lastScene = scene;
        }
    }
    if (!isIdle()) {
        while (isAlive() && !event().waitFor(kWaitStep) && !isIdle()) {
        }
        m_updates.fetch_add(1);
    }
    if (!isAlive())
        return Status::JPIPConnectionLost;
    more = !isIdle();
    return Status::Ok;
}

int JPIPDownloader::isBestQuality(const PXISceneRect&, bool& best) {
    best = false;
    return Status::Ok;
}

int JPIPDownloader::updateCount(const PXISceneRect&, std::uint32_t& count) {
    count = m_updates.load();
    return Status::Ok;
}

} // namespace Parvix
