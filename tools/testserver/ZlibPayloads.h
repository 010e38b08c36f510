#pragma once

#include "testserver/WireBytes.h"

#include <zlib.h>

#include <cstdint>
#include <optional>

// zlib streams of MSE replies, made with zlib itself.
namespace Parvix::testserver {

// Runs deflate over the input in `stream` with `flush`, appending all it makes to `out`; the
// result of its last call. Throws std::runtime_error when zlib fails.
int deflateInto(z_stream& stream, int flush, Bytes& out);

// compress2 at level 9. Throws std::runtime_error when zlib fails.
Bytes zlibCompress(const Bytes& data);

// The bytes a zlib stream inflates to; none when it is damaged, ends early, is followed by more
// bytes or inflates beyond `limit`.
std::optional<Bytes> zlibInflate(const Bytes& stream, std::uint64_t limit);

// A zlib stream that inflates to `inflatedBytes` zero bytes, deflated in pieces so that the
// zeros are never held at once. Throws std::runtime_error when zlib fails.
Bytes zlibBomb(std::uint64_t inflatedBytes);

} // namespace Parvix::testserver
