#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"

namespace Parvix {

int WinController::showAbout() {
    return Status::Ok;
}

int WinController::showServerOptions() {
    return Status::Ok;
}

int WinController::showCoordinateOptions() {
    return Status::Ok;
}

} // namespace Parvix
