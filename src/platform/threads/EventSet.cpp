#include "platform/threads/EventSet.h"

namespace Parvix::platform {

EventSet::EventSet(std::initializer_list<Reset> kinds)
    : m_kinds(kinds), m_signalled(m_kinds.size(), 0) {}

void EventSet::set(std::size_t event) {
    {
        std::lock_guard lock(m_mutex);
        m_signalled.at(event) = 1;
    }
    // Every waiter looks: a manual-reset event releases them all, an auto-reset one only the
    // first that takes it.
    m_changed.notify_all();
}

std::size_t EventSet::waitAny() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        for (std::size_t i = 0; i < m_signalled.size(); ++i) {
            if (!m_signalled[i])
                continue;
            if (m_kinds[i] == Reset::Auto)
                m_signalled[i] = 0;
            return i;
        }
        m_changed.wait(lock);
    }
}

} // namespace Parvix::platform
