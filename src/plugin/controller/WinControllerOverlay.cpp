#include "plugin/controller/WinController.h"

namespace Parvix {

void WinController::drawSegments(std::span<const PXPointD>) {}

} // namespace Parvix
