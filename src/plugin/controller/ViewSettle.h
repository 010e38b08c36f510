#pragma once

#include "platform/ui/Ui.h"

#include <chrono>

namespace Parvix {

class WinController;

// What the view lacked when its picture was taken, as both faces answer their host (a number
// across the library's boundary): NoMemory when memory ran out for the picture or the view's
// read, so that it shows nothing of what came.
enum class DrawnView : int { Whole = 0, StillLoading = 1, StoppedShort = 2, NoMemory = 3 };

using WaitEnd = std::chrono::steady_clock::time_point;

// The wait of a run without a person for an open whose fetches run on their worker (a whole
// download, a streamed source's first exchanges): runs the UI loop until the open ends or `end`
// passes. An open still under way then is stopped (WinController::stopOpen), which ends it with
// Status::PluginOpenWaitRanOut: no server, however slowly it sends, keeps the run past its end.
// Answers whether the open ended by itself.
bool awaitOpen(platform::ui::Ui& ui, WinController& controller, WaitEnd end);

// The wait of an output that takes the controller's picture without a person (a snapshot, Save
// As, Print, a container's draw) for its view: runs the UI loop until the open has ended
// (awaitOpen), the view's tiles are in and a round of painting renders nothing new, or `end`
// passed. A wait that ran out stops the view's loads and downloads for good (the exchanges in
// flight end too) and paints what came, so that nothing changes the picture or what the view
// lacks after it. Answers whether the view settled.
[[nodiscard]] bool settleView(platform::ui::Ui& ui, WinController& controller, WaitEnd end);

// What the controller's view lacks: nothing (or no image shows, which the open tells); a
// picture that memory ran out for (told before anything else: the view's tiles may all be in);
// tiles still loading, or stopped by a wait that ran out; or downloads that stopped short
// without a failure, nothing more coming.
DrawnView viewLacks(const WinController& controller);

} // namespace Parvix
