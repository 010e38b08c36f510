/*
 * Forwards sleeping to the platform clock and reports the NT family.
 */
#include "support/util/PXSystem.h"

#include "platform/threads/Clock.h"

namespace Parvix {

void sleepMilliseconds(std::uint32_t milliseconds) {
    platform::sleepMs(milliseconds);
}

int windowsPlatformClass() {
    return 5;
}

} // namespace Parvix
