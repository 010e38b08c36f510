/*
 * Counts plane descriptors as bands times all subblocks times 32, multiplied in 64 bits.
 */
#include "wavix/wx3/WX3PlaneDesc.h"

#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

std::uint64_t planeDescCount(const WX3ImageInfo& info) {
    return std::uint64_t(info.bandCount) * info.totalSubblocks() * WX3PlaneDesc::kPlanes;
}

} // namespace Parvix
