#pragma once

#include <cstddef>
#include <cstdint>

namespace Parvix {

class PXIOStreamInf;

// All `count` bytes to the stream, in pieces a stream call can take; false at the first short
// write. Never throws, so the C libraries' callbacks may call it.
bool writeWhole(PXIOStreamInf& stream, const void* data, std::uint64_t count) noexcept;
// writeWhole with the stream as the user pointer of a C library's callback.
bool writeWholeTo(void* stream, const std::uint8_t* data, std::size_t count) noexcept;
// The stream's error after a short write, or Status::Failure when it has none to tell.
int outputFailure(PXIOStreamInf& stream);

} // namespace Parvix
