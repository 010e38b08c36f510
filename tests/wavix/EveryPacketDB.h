#pragma once

#include "wavix/wx3/WX3PacketDB.h"

namespace Parvix::test {

// The packet database keeping every packet it reads, even one that holds nothing anyone reads (an
// empty packet, or one of a type no reader asks for): for the tests of how it indexes, loads and
// writes the packets it keeps, apart from which it keeps.
class EveryPacketDB final : public WX3PacketDB {
public:
    bool holdsNothing(const DBObjectType&, std::uint64_t) const override { return false; }
};

} // namespace Parvix::test
