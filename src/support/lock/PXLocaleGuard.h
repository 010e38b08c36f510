#pragma once

#include "platform/locale/ThreadLocale.h"

namespace Parvix {

// Switches one locale category of the calling thread for a scope, so that numbers are read and
// written with '.' whatever the user's locale. Only the calling thread is affected; the guard
// must be restored (or destroyed) on the thread that set it.
class PXLocaleGuard {
public:
    PXLocaleGuard() = default;
    PXLocaleGuard(const PXLocaleGuard&) = delete;
    PXLocaleGuard& operator=(const PXLocaleGuard&) = delete;
    ~PXLocaleGuard() { restore(); }

    // Keeps the thread's current locale and switches `category` to `locale`;
    // Status::LocaleSwitchFailed when the name is refused (nothing is switched then). A second set
    // first restores the first.
    [[nodiscard]] int set(int category, const char* locale);
    void restore() { m_switch.restore(); }
    int category() const { return m_category; }

private:
    int m_category = 0;
    platform::ThreadLocaleSwitch m_switch;
};

} // namespace Parvix
