#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>

namespace Parvix::platform {

// A Win32-style mutex: re-entrant (each take needs its own release), owned by the thread that
// took it (a release from another thread is refused), and robust (a take succeeds when the
// previous owner ended without releasing). std::recursive_mutex cannot refuse a foreign
// release, so this sits on a POSIX mutex.
class RecursiveMutex {
public:
    RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;
    ~RecursiveMutex();

    // False when the mutex could not be created; every lock and unlock then fails.
    bool valid() const { return m_valid; }
    // 0, or the error number of the failed wait.
    int lock();
    // 0, or the error number (EPERM when the calling thread does not own the mutex).
    int unlock();

private:
    pthread_mutex_t m_mutex;
    bool m_valid = false;
    // Owner and depth are kept here so a release from a thread that does not own the mutex is
    // refused before it reaches pthread (whose answer to that is only an error code, and which
    // thread checkers report as misuse). Only the owner writes them while it holds the mutex.
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

} // namespace Parvix::platform
