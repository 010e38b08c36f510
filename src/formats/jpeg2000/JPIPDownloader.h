#pragma once

#include "formats/jpeg2000/Jpeg2000ReaderJPIPSource.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImagelet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Parvix {

// The JPIP source as the pixel cache's progressive source: each new scene becomes a window,
// and a download waits until enough of it has arrived.
class JPIPDownloader : public Jpeg2000ReaderJPIPSource, public PXIImagelet {
public:
    static constexpr std::chrono::milliseconds kWaitStep{1000};

    // Posts a window for a scene other than the last one posted, then, while the client has a
    // request outstanding, waits for the notifier's signal (looking again at idleness each
    // second). When the client is dead afterwards, why: the HTTP status the server answered, the
    // exchange's failure (a connection cut off, the time limit), a reply that was empty or could
    // not be read (Status::JPIPReplyUnreadable), else Status::JPIPConnectionLost.
    // Status::JPIPWindowCutShort when the server sent less of the scene's window than asked and
    // not the rest. The calling thread's download limits end the wait with their error (the
    // time limit, a cancellation).
    [[nodiscard]] int downloadScene(const PXISceneRect& scene, bool& more) override;
    // Best once a window the server has ended (the client went idle on it) holds the scene at
    // its detail or a finer one: the server sent all of that window, so the scene has all its
    // data. Without it a view of a JPIP image would never count as whole.
    [[nodiscard]] int isBestQuality(const PXISceneRect& scene, bool& best) override;
    [[nodiscard]] int updateCount(const PXISceneRect& scene, std::uint32_t& count) override;

protected:
    // Called once a step has recorded its scene's window as ended, before the update count moves
    // (with the scene mutex held: it may look at the count, nothing more); nothing by default.
    // The order matters to a tile read that saw the scene short, and a subclass can watch it.
    virtual void windowRecorded() {}

private:
    static constexpr std::size_t kDoneWindowsKept = 16;
    // Whether `window` covers `scene`, both taken at the window's magnification.
    static bool holds(const PXISceneRect& window, const PXISceneRect& scene);
    // What a step of downloadScene found once its wait was over; `recorded` is set when it
    // recorded the scene's window as ended.
    [[nodiscard]] int endStep(const PXISceneRect& scene, bool& more, bool& recorded);

    // Guards the last scene posted and the windows ended; workers download concurrently.
    std::mutex m_sceneMutex;
    std::optional<PXISceneRect> m_lastScene;
    // The last windows the server ended, the oldest first: a view and its overview take turns.
    std::vector<PXISceneRect> m_doneWindows;
    std::atomic<std::uint32_t> m_updates{0};
};

} // namespace Parvix
