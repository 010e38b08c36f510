#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace Parvix::platform {

// Win32-style events that one thread can wait on together, as WaitForMultipleObjects waits for
// any of its handles. A manual-reset event stays signalled and releases every waiter; an
// auto-reset event releases one waiter and is reset by that release. A signal that finds no
// waiter is kept until a wait takes it.
class EventSet {
public:
    enum class Reset { Manual, Auto };

    explicit EventSet(std::initializer_list<Reset> kinds);
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;

    void set(std::size_t event);
    // Waits without time limit until one of the events is signalled and answers its index (the
    // lowest when several are); an auto-reset event that answers is reset.
    std::size_t waitAny();

private:
    // Guards m_signalled; no other lock is taken and nothing is called while it is held.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Reset> m_kinds;
    std::vector<char> m_signalled;
};

} // namespace Parvix::platform
