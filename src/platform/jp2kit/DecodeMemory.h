#pragma once

#include "platform/jp2kit/KitMessages.h"

#include <cstdint>

namespace Parvix::jp2kit {

// The memory every decode of the process shares: OpenJPEG lays out the code-blocks and precincts
// of a tile before it reads a packet, so each decode first takes its share of this, and waits
// while the decodes under way hold too much of it for the share to fit.

// Sets the memory the decodes share; 0 restores the default. Decodes that wait see the new value.
void setDecodeMemory(std::uint64_t bytes);
std::uint64_t decodeMemory();
// A quarter of the memory the process may use (the machine's, or less where the address space of
// the process is limited), at most 2 GiB; 512 MiB where neither can be told. The largest
// single-tile images need about half of that (60000 x 60000 RGB in 64 x 64 code-blocks, 1.1 GiB);
// the headers that claim more hold next to nothing (a 92-byte file claims 3.6 GiB), so a larger
// share is the user's to give.
std::uint64_t defaultDecodeMemory();

// A decode that needs more than all the memory the decodes share: it cannot be made however long
// it waits.
class DecodeOverBudget : public KitError {
public:
    DecodeOverBudget(std::uint64_t needed, std::uint64_t budget);
    std::uint64_t needed() const { return m_needed; }
    std::uint64_t budget() const { return m_budget; }

private:
    std::uint64_t m_needed;
    std::uint64_t m_budget;
};

} // namespace Parvix::jp2kit
