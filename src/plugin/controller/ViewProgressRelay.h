#pragma once

#include "core/PXStatus.h"
#include "viewer/view/PXIViewerProgressListener.h"

#include <atomic>
#include <functional>
#include <utility>

namespace Parvix {

// The controller's listener of its viewer: tells the host's listener (if any) everything, and the
// controller of the first download and the first read that failed since the image opened, so
// that a streamed view that stops sharpening (the server refuses the requests, or stopped
// answering) or an image whose tiles cannot be read says why. A locked image opened without its
// password told so with its open: the reads of its locked parts are no failures to tell again.
// Every call but the set-up comes on a pool worker thread.
class ViewProgressRelay final : public PXIViewerProgressListener {
public:
    // Both set before the viewer's workers start, never after.
    void setNext(PXIViewerProgressListener* next) { m_next = next; }
    void setDownloadFailedHook(std::function<void(int status)> hook) { m_hook = std::move(hook); }
    void setLoadFailedHook(std::function<void(int status)> hook) { m_loadHook = std::move(hook); }
    // From the next image on, its first failed download and read are told again.
    void rearm() {
        m_told.store(false);
        m_loadTold.store(false);
        m_lockedPartsTold.store(false);
    }
    // The image about to show was opened without its password (set before it shows, so that no
    // read of it comes first).
    void setLockedPartsTold(bool told) { m_lockedPartsTold.store(told); }

    void loadingActive(bool active) override {
        if (m_next)
            m_next->loadingActive(active);
    }
    void downloadingActive(bool active) override {
        if (m_next)
            m_next->downloadingActive(active);
    }
    void loadFailed(int status) override {
        if (status == Status::LockRecordLocked && m_lockedPartsTold.load())
            return;
        if (m_next)
            m_next->loadFailed(status);
        if (m_loadHook && !m_loadTold.exchange(true))
            m_loadHook(status);
    }
    void downloadFailed(int status) override {
        if (m_next)
            m_next->downloadFailed(status);
        if (m_hook && !m_told.exchange(true))
            m_hook(status);
    }

private:
    PXIViewerProgressListener* m_next = nullptr;
    std::function<void(int)> m_hook;
    std::function<void(int)> m_loadHook;
    std::atomic<bool> m_told{false};
    std::atomic<bool> m_loadTold{false};
    std::atomic<bool> m_lockedPartsTold{false};
};

} // namespace Parvix
