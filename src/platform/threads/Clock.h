#pragma once

#include <cstdint>

namespace Parvix::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Win32 tick count.
std::uint32_t tickCountMs();
void sleepMs(std::uint32_t milliseconds);

} // namespace Parvix::platform
