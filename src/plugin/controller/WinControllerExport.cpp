#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"

namespace Parvix {

int WinController::saveAsDialog(std::string&, int&) {
    return Status::Failure;
}

int WinController::print(PXIImageStage&, const PXISceneRect&, bool) {
    return Status::Failure;
}

} // namespace Parvix
