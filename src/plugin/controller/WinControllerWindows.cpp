#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"

namespace Parvix {

int WinController::toggleFullScreen() {
    return Status::Ok;
}

int WinController::showCoordinateInfo() {
    return Status::Ok;
}

void WinController::updateReadout(const ReadoutValues&) {}

} // namespace Parvix
