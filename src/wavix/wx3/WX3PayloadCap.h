#pragma once

#include <cstdint>

namespace Parvix {

// The most bytes one message body, payload or inflated payload of the streaming protocol may
// grow to. Payload memory grows with the bytes that arrive, never from a length field; this cap
// keeps a lying length or a zlib bomb from taking more (Status::WX3NoMemory beyond it).
inline constexpr std::uint64_t kWX3PayloadCap = std::uint64_t(256) << 20;

} // namespace Parvix
