#pragma once

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;
class WX3ClientPlaneStore;
class WX3ImageInfo;

// Whether a local copy's image is the streamed image: the same geometry, samples, colour, crop
// and coding. The id, per-band ranges, derived tables and the planeset's ordering and layout may
// differ.
bool isSameStreamedImage(const WX3ImageInfo& copy, const WX3ImageInfo& streamed);

// Loads the plane records of a local copy (a WX3 container file) into the store. The copy's
// image is found by the streamed image's id, so any image of a container loads, not only id 0.
// Status::WX3LocalCopyMismatch for another image's copy, which leaves the store unchanged;
// the container's and the image source's failures (2010 when the copy has no image of the id
// or no planeset packet for it).
[[nodiscard]] int loadLocalCopy(WX3ClientPlaneStore& store, PXIOStreamInf& copy);

} // namespace Parvix
