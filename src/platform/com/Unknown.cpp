/*
 * Keeps process-wide atomic counts of live ComObjects, module locks and initialisations; the
 * unload check reads the first two, and locks and initialisations are decremented through a loop
 * that stops at zero.
 */
#include "platform/com/Unknown.h"

namespace Parvix::platform::com {
namespace {

std::atomic<std::uint32_t> g_objects{0};
std::atomic<std::uint32_t> g_locks{0};
std::atomic<std::uint32_t> g_initialised{0};

// Never below 0, so that an unmatched call cannot wrap the count round.
void decrement(std::atomic<std::uint32_t>& count) {
    std::uint32_t now = count.load();
    // On failure compare_exchange_weak reloads `now`, so a concurrent change or a spurious failure
    // retries with the fresh value.
    while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {
    }
}

} // namespace

namespace detail {
void objectCreated() {
    g_objects.fetch_add(1);
}
void objectDestroyed() {
    g_objects.fetch_sub(1);
}
} // namespace detail

std::uint32_t moduleObjectCount() {
    return g_objects.load();
}
std::uint32_t moduleLockCount() {
    return g_locks.load();
}
void lockModule() {
    g_locks.fetch_add(1);
}
void unlockModule() {
    decrement(g_locks);
}

HRESULT canUnloadModule() {
    return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitializeEx(void* reserved, std::uint32_t) {
    if (reserved) {
        return E_INVALIDARG;
    }
    // fetch_add answers the count before the increment, so only the call that finds 0 gets S_OK;
    // the flags are not read.
    return g_initialised.fetch_add(1) == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    decrement(g_initialised);
}

std::uint32_t coInitializeCount() {
    return g_initialised.load();
}

} // namespace Parvix::platform::com
