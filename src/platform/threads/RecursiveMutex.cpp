#include "platform/threads/RecursiveMutex.h"

#include <cerrno>

namespace Parvix::platform {

RecursiveMutex::RecursiveMutex() {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return;
    m_valid = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&m_mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() {
    if (m_valid)
        pthread_mutex_destroy(&m_mutex);
}

int RecursiveMutex::lock() {
    if (!m_valid)
        return EINVAL;
    int rc = pthread_mutex_lock(&m_mutex);
    if (rc == EOWNERDEAD) {
        // An abandoned mutex is handed over, as a Win32 wait reports it: the caller owns it now,
        // once, whatever depth the ended owner had reached.
        rc = pthread_mutex_consistent(&m_mutex);
        m_depth = 0;
    }
    if (rc != 0)
        return rc;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m_depth;
    return 0;
}

int RecursiveMutex::unlock() {
    if (!m_valid)
        return EINVAL;
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return EPERM;
    if (--m_depth == 0)
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    return pthread_mutex_unlock(&m_mutex);
}

} // namespace Parvix::platform
