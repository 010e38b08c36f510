#pragma once

#include "platform/jp2kit/JpipDataBins.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// The JP2 file of the metadata-bins for the box layer: the complete top-level boxes of
// metadata-bin 0, then a codestream box (its length 0: to the end) holding `codestream` when
// that is not empty. A placeholder of a box the readers look at (the header box and the metadata
// boxes: uuid, asoc and xml) becomes that box once the bin holding its
// contents is complete, and so do the placeholders inside a super-box's contents; other
// placeholders, and boxes whose bins have not all arrived, are left out.
std::vector<std::uint8_t> rebuildFamilyFile(const JpipBinSnapshot& bins,
                                            const std::vector<std::uint8_t>& codestream);

// The types of the boxes the readers look at whose placeholders lead to bins that have not all
// arrived; the header box while metadata-bin 0 is incomplete (its boxes are not known yet).
// Empty once all of the metadata is here.
std::vector<std::uint32_t> jpipMissingMetadata(const JpipBinSnapshot& bins);

} // namespace Parvix::jp2kit
