#pragma once

namespace Parvix {

class PXIBandBuffer;
class PXIRowSpanMask;

// Source over destination (Porter-Duff "over") for every pixel the mask selects (every pixel
// without one) of the two buffers' common rectangle. A side without an alpha band counts as
// opaque. The sample type is the source's; T is its C++ type. Throws
// PXUtilException(Status::NoMemory) before any sample is written when its temporaries cannot be
// had.
template <class T>
void compositeAlphaOver(PXIBandBuffer& destination, const PXIBandBuffer& source,
                        const PXIRowSpanMask* mask, double alphaMinimum, double alphaMaximum);

} // namespace Parvix
