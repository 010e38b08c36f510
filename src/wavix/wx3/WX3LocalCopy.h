#pragma once

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;
class WX3ClientPlaneStore;
class WX3Container;
class WX3ImageInfo;
class WX3PlaneStoreClient;
class WX3SecurityPacket;

// The first key of a local copy's planeset when the copy holds every record the image codes.
// A file planeset cannot tell a plane the image does not code from one never downloaded, so
// only a copy marked so makes the store take the planes it lacks as known to be empty. Any
// other key (a partial copy, a container from elsewhere) leaves them to be downloaded.
inline constexpr std::uint32_t kWX3CompleteCopyKey = 0x46554C4Cu; // "FULL"

// Whether a local copy's image is the streamed image: the same geometry, samples, colour, crop
// and coding. The id, per-band ranges, derived tables and the planeset's ordering and layout may
// differ.
bool isSameStreamedImage(const WX3ImageInfo& copy, const WX3ImageInfo& streamed);

// Writes a local copy of a streamed image (a WX3 container file) to `out`: the container's
// version record and metadata, the image's header packet, its security packet when there is
// one, and a planeset of every record whose data the client reads, in pipe order and data-first
// layout, records as stored (enciphered when the image is locked). `complete` marks a copy of
// every record the image codes. Status::WX3NoMemory, or the writers' failures.
[[nodiscard]] int saveLocalCopy(WX3Container& container, const WX3ImageInfo& info,
                                const WX3SecurityPacket* security, WX3PlaneStoreClient& client,
                                bool complete, PXIOStreamInf& out);

// Loads the plane records of a local copy (a WX3 container file) into the store. The copy's
// image is found by the streamed image's id, so any image of a container loads, not only id 0.
// Status::WX3LocalCopyMismatch for another image's copy, which leaves the store unchanged;
// the container's and the image source's failures (2010 when the copy has no image of the id
// or no planeset packet for it).
[[nodiscard]] int loadLocalCopy(WX3ClientPlaneStore& store, PXIOStreamInf& copy);

} // namespace Parvix
