#pragma once

namespace Parvix::host {

// Why a picture written of a view that no failure spoiled is not whole, in the words both
// programs tell it: the view's tiles were still coming when the wait for them ran out, or its
// downloads stopped before the whole view had come.
inline constexpr const char* kStillLoadingWords =
    "its tiles were still loading when the wait for them ran out";
inline constexpr const char* kStoppedShortWords = "its downloads stopped before all of it had come";

} // namespace Parvix::host
