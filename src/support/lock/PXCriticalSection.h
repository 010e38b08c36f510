#pragma once

#include "platform/threads/RecursiveMutex.h"

#include <memory>

namespace Parvix {

// A re-entrant lock that is unusable until its owner initialises it once.
class PXCriticalSection {
public:
    PXCriticalSection() = default;
    PXCriticalSection(const PXCriticalSection&) = delete;
    PXCriticalSection& operator=(const PXCriticalSection&) = delete;

    // Status::CriticalSectionState when already initialised.
    [[nodiscard]] int initialize();
    // Status::CriticalSectionState when not initialised.
    [[nodiscard]] int enter();
    [[nodiscard]] int leave();
    bool isInitialized() const { return m_section != nullptr; }

private:
    std::unique_ptr<platform::RecursiveMutex> m_section;
};

// Enters an initialised section for a scope; an uninitialised one is skipped silently.
class PXCriticalSectionLock {
public:
    explicit PXCriticalSectionLock(PXCriticalSection& section) : m_section(section) {
        (void)m_section.enter();
    }
    PXCriticalSectionLock(const PXCriticalSectionLock&) = delete;
    PXCriticalSectionLock& operator=(const PXCriticalSectionLock&) = delete;
    ~PXCriticalSectionLock() { (void)m_section.leave(); }

private:
    PXCriticalSection& m_section;
};

} // namespace Parvix
