#include "support/lock/PXMutex.h"

#include "core/PXStatus.h"

namespace Parvix {

int PXMutex::lock() {
    return m_mutex.lock() == 0 ? Status::Ok : Status::MutexWaitFailed;
}

int PXMutex::unlock() {
    return m_mutex.unlock() == 0 ? Status::Ok : Status::MutexReleaseFailed;
}

PXMutex& georeferencingMutex() {
    // Made on first use rather than by a namespace-scope constructor, so no static initialiser
    // of another file can reach it before it exists; it lives until the process ends.
    static PXMutex mutex;
    return mutex;
}

} // namespace Parvix
