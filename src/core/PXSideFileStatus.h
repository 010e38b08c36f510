#pragma once

#include "core/PXStatus.h"

namespace Parvix::Status {

// A side file (a world file) that an image opens without: what stands there is no regular file,
// or it cannot be read as one.
constexpr bool isLeftOutSideFile(int status) {
    return isNotRegularFile(status) || status == WorldFileNotRead;
}

} // namespace Parvix::Status
