#pragma once

#include <chrono>
#include <optional>

namespace Parvix::host {

// A shorter wait of the headless outputs (a snapshot, Save As or Print without a display) for the
// view's loads and downloads: TELLURA_SETTLE_SECONDS, when it holds a whole number of seconds from
// 1 on. The tests set it, to meet the end of the wait over a slow server in seconds; it is no
// setting of the user's, and the programs alone read it (tellura-host hands it to the plug-in).
std::optional<std::chrono::seconds> testSettleLimit();

} // namespace Parvix::host
