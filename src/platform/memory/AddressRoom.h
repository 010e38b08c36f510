#pragma once

namespace Parvix::platform {

// Whether `bytes` of address space could be had now: mapped and given back at once, never
// touched, so no page is spent on the answer. Some libraries fail without a word when memory runs
// out, or cannot fail cleanly at all; asking first tells memory apart from other faults.
[[nodiscard]] bool addressRoomFor(double bytes);

} // namespace Parvix::platform
