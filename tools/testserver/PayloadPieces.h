#pragma once

#include "testserver/WireBytes.h"

#include <cstdint>

namespace Parvix::testserver {

// A reply payload made a piece at a time while it is sent: its size is known before its first
// byte, as the message framing declares it up front.
class PayloadPieces {
public:
    virtual ~PayloadPieces() = default;
    virtual std::uint64_t size() const = 0;
    // Appends the next bytes to `out`; false when none were left.
    virtual bool append(Bytes& out) = 0;
};

} // namespace Parvix::testserver
