#pragma once

#include "core/PXStatus.h"
#include "wavix/wx3/WX3PayloadCap.h"

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;

// zlib stream format at level 9, reading `count` bytes of the source in pieces of at most 1024
// bytes and writing the output whenever a 1024-byte buffer is full. 0, or Status::Failure when
// zlib refuses or fails; a short read or write gives that stream's last error. An empty region
// writes nothing.
[[nodiscard]] int deflateStreamRegion(PXIOStreamInf& destination, std::uint64_t& compressedSize,
                                      PXIOStreamInf& source, std::uint64_t count);

// The inverse, in the same pieces, until zlib's stream end (input after it is not read on).
// Output beyond `cap` bytes is never written: `beyondCap` (Status::WX3NoMemory unless the caller
// knows better), so that a small bomb cannot grow its destination without bound. Input that ends
// before the stream end is Status::Failure.
[[nodiscard]] int inflateStreamRegion(PXIOStreamInf& destination, std::uint64_t& inflatedSize,
                                      PXIOStreamInf& source, std::uint64_t count,
                                      std::uint64_t cap = kWX3PayloadCap,
                                      int beyondCap = Status::WX3NoMemory);

} // namespace Parvix
