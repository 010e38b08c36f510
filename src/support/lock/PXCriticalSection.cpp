/*
 * Holds a recursive mutex made once by initialize; enter and leave answer
 * Status::CriticalSectionState before that or when the mutex call fails.
 */
#include "support/lock/PXCriticalSection.h"

#include "core/PXStatus.h"

#include <new>

namespace Parvix {

int PXCriticalSection::initialize() {
    if (m_section)
        return Status::CriticalSectionState;
    auto section =
        std::unique_ptr<platform::RecursiveMutex>(new (std::nothrow) platform::RecursiveMutex);
    if (!section || !section->valid())
        return Status::NoMemory;
    m_section = std::move(section);
    return Status::Ok;
}

int PXCriticalSection::enter() {
    if (!m_section || m_section->lock() != 0)
        return Status::CriticalSectionState;
    return Status::Ok;
}

int PXCriticalSection::leave() {
    if (!m_section || m_section->unlock() != 0)
        return Status::CriticalSectionState;
    return Status::Ok;
}

} // namespace Parvix
