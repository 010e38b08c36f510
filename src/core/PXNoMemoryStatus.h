#pragma once

#include "core/PXStatus.h"

namespace Parvix {

// Whether a status says that memory ran out, in any area's code for it (a WX3 decode's also
// covers data larger than the viewer takes, which is as little to be had). A failure of this kind
// is never to be taken for damaged data, nor covered up by what is at hand instead.
constexpr bool isNoMemoryStatus(int status) {
    return status == Status::NoMemory || status == Status::RowTableNoMemory ||
           status == Status::StreamNoMemory || status == Status::WX3NoMemory ||
           status == Status::WX2NoMemory || status == Status::PaintNoMemory;
}

} // namespace Parvix
