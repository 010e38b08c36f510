#pragma once

#include <chrono>

namespace Parvix::host {

// How long a headless run (a snapshot, Save As or Print without a display) may wait, all told,
// for its open and its view's loads and downloads.
inline constexpr std::chrono::minutes kRunWaitLimit{2};

// The end of the waits of a headless run that started at `start`: one deadline for the open and
// the view together, kRunWaitLimit after the start, or in its place TELLURA_SETTLE_SECONDS when
// it holds a whole number of seconds from 1 on. The tests set that, to meet the end of the wait
// over a slow server in seconds; it is no setting of the user's, and the programs alone read it
// (tellura-host hands the plug-in the deadline it makes).
std::chrono::steady_clock::time_point runDeadline(std::chrono::steady_clock::time_point start);

} // namespace Parvix::host
