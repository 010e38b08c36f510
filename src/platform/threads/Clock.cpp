/*
 * Wraps the standard steady clock and thread sleep as the Win32-style millisecond tick count and
 * sleep.
 */
#include "platform/threads/Clock.h"

#include <chrono>
#include <thread>

namespace Parvix::platform {

std::uint32_t tickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the count returns to 0 after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Parvix::platform
