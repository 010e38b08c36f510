#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"

namespace Parvix {

int WinController::showImageProperties() {
    return Status::Ok;
}

} // namespace Parvix
