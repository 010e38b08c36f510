#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Closes and deletes the stream held and empties the holder; the close status, 0 for an empty
// holder.
[[nodiscard]] int closeAndDeleteStream(std::unique_ptr<PXIOStreamInf>& holder);

// The size by a seek to the end and tell, then a seek back to where the stream was; -1 when any
// step fails.
std::int64_t streamSize(PXIOStreamInf& stream);

// The clone of a closed stream; for an open one, a clone opened and moved to the stream's
// position. Null on failure.
std::unique_ptr<PXIOStreamInf> cloneAtPosition(PXIOStreamInf& stream);

// Copies from the source's position until a read gives 0, in 64 KiB blocks. 0, or
// Status::Failure as soon as the destination takes fewer bytes than it was given; a source that
// fails before its end gives its last error (Status::Failure when it reports none).
[[nodiscard]] int copyWholeStream(PXIOStreamInf& destination, PXIOStreamInf& source);

// Copies at most `count` bytes from the source's position in blocks of at most 64 KiB; a source
// that ends early is not a failure. A short read before the source's end gives the source's last
// error; a short write is retried while the destination's last error is EAGAIN or EINTR,
// otherwise that error is given (Status::Failure when it reports none).
[[nodiscard]] int copyStreamBytes(PXIOStreamInf& destination, PXIOStreamInf& source,
                                  std::int64_t count);

} // namespace Parvix
