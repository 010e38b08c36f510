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
        // An abandoned mutex is handed over, as a Win32 wait reports it: the caller owns it now.
        rc = pthread_mutex_consistent(&m_mutex);
    }
    return rc;
}

int RecursiveMutex::unlock() {
    if (!m_valid)
        return EINVAL;
    return pthread_mutex_unlock(&m_mutex);
}

} // namespace Parvix::platform
