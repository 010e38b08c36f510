#pragma once

#include <chrono>

namespace Parvix {

// How long a headless output (a snapshot, Save As or Print without a display) waits for the
// view's loads and downloads: `fallback`, unless TELLURA_SETTLE_SECONDS holds a whole number of
// seconds from 1 on. The tests set it, to meet the end of the wait over a slow server in seconds;
// it is no setting of the user's.
std::chrono::milliseconds settleLimit(std::chrono::milliseconds fallback);

} // namespace Parvix
