#pragma once

#include "platform/threads/RecursiveMutex.h"

namespace Parvix {

// A re-entrant mutex owned by the thread that takes it; each lock needs its own unlock.
class PXMutex {
public:
    PXMutex() = default;
    PXMutex(const PXMutex&) = delete;
    PXMutex& operator=(const PXMutex&) = delete;

    // Waits without a time limit; Status::MutexWaitFailed when the wait fails (also when the
    // mutex could not be made). A mutex its previous owner abandoned is taken normally.
    [[nodiscard]] int lock();
    // Releases one ownership; Status::MutexReleaseFailed when that fails, for instance from a
    // thread not owning it.
    [[nodiscard]] int unlock();

private:
    platform::RecursiveMutex m_mutex;
};

// Holds a PXMutex for a scope. The status of lock and unlock is not looked at: a scoped guard
// has nowhere to answer it. Code that must see a failure calls lock() itself.
class PXMutexLock {
public:
    explicit PXMutexLock(PXMutex* mutex) : m_mutex(mutex) {
        if (m_mutex)
            (void)m_mutex->lock();
    }
    PXMutexLock(const PXMutexLock&) = delete;
    PXMutexLock& operator=(const PXMutexLock&) = delete;
    ~PXMutexLock() {
        if (m_mutex)
            (void)m_mutex->unlock();
    }

private:
    PXMutex* m_mutex;
};

// The process-wide mutex of the georeferencing helpers: it serialises the GDAL spatial-reference
// and libgeotiff calls and guards their process-wide caches. Taken before any locale switch.
PXMutex& georeferencingMutex();

} // namespace Parvix
