#include "plugin/controller/BaseController.h"

namespace Parvix {

void BaseController::saveAs() {}

void BaseController::printScene() {}

} // namespace Parvix
