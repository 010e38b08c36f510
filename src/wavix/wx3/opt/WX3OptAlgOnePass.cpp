#include "wavix/wx3/opt/WX3OptAlgOnePass.h"

#include "core/PXStatus.h"
#include "wavix/wx3/opt/WX3OptBand.h"

namespace Parvix {

WX3OptAlgOnePass::~WX3OptAlgOnePass() = default;

int WX3OptAlgOnePass::takeBand(std::unique_ptr<WX3OptBand>) {
    return Status::WX3BadState;
}

} // namespace Parvix
