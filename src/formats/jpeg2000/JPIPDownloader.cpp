#include "formats/jpeg2000/JPIPDownloader.h"

#include "core/PXStatus.h"
#include "platform/http/ThreadFetchLimits.h"

#include <algorithm>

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
    const bool waited = !isIdle();
    // The calling thread's limits (the cache's stop, the end of the person's wait for the view)
    // end the wait, though the window's data go on coming on the client's thread.
    int limit = 0;
    if (waited) {
        while ((limit = platform::http::threadFetchLimitError()) == 0 && isAlive() &&
               !event().waitFor(kWaitStep) && !isIdle()) {
        }
    }
    bool recorded = false;
    const int status = limit != 0 ? Status::fromWin32Error(limit) : endStep(scene, more, recorded);
    // Counted last: a tile read that saw the scene short, while its data came or before its
    // window was recorded as ended, sees the count move and is read again.
    if (waited || recorded)
        m_updates.fetch_add(1);
    return status;
}

int JPIPDownloader::endStep(const PXISceneRect& scene, bool& more, bool& recorded) {
    if (!isAlive())
        return endedStatus(Status::JPIPConnectionLost);
    more = !isIdle();
    if (more)
        return Status::Ok;
    const std::lock_guard lock(m_sceneMutex);
    if (!m_lastScene || !(*m_lastScene == scene))
        return Status::Ok;
    // The server kept back part of the window: the scene lacks it.
    if (windowCutShort())
        return Status::JPIPWindowCutShort;
    if (std::find(m_doneWindows.begin(), m_doneWindows.end(), scene) == m_doneWindows.end()) {
        if (m_doneWindows.size() == kDoneWindowsKept)
            m_doneWindows.erase(m_doneWindows.begin());
        m_doneWindows.push_back(scene);
        recorded = true;
        windowRecorded();
    }
    return Status::Ok;
}

bool JPIPDownloader::holds(const PXISceneRect& window, const PXISceneRect& scene) {
    const double ratio = window.magnification() / scene.magnification();
    constexpr double kSlack = 1e-6;
    return ratio >= 1 - kSlack && scene.x() * ratio >= window.x() - kSlack &&
           scene.y() * ratio >= window.y() - kSlack &&
           scene.rightEdge() * ratio <= window.rightEdge() + kSlack &&
           scene.bottomEdge() * ratio <= window.bottomEdge() + kSlack;
}

int JPIPDownloader::isBestQuality(const PXISceneRect& scene, bool& best) {
    best = false;
    if (scene.magnification() <= 0)
        return Status::Ok;
    const std::lock_guard lock(m_sceneMutex);
    best = std::any_of(m_doneWindows.begin(), m_doneWindows.end(),
                       [&](const PXISceneRect& window) { return holds(window, scene); });
    return Status::Ok;
}

int JPIPDownloader::updateCount(const PXISceneRect&, std::uint32_t& count) {
    count = m_updates.load();
    return Status::Ok;
}

} // namespace Parvix
