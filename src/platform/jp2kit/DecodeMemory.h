#pragma once

#include "platform/jp2kit/KitMessages.h"

#include <cstdint>
#include <string>

namespace Parvix::jp2kit {

// The memory every decode of the process shares: OpenJPEG lays out the code-blocks and precincts
// of a tile before it reads a packet, so each decode first takes its share of this, and waits
// while the decodes under way hold too much of it for the share to fit.

// Sets the memory the decodes share; 0 restores the default. Decodes that wait see the new value.
void setDecodeMemory(std::uint64_t bytes);
std::uint64_t decodeMemory();
// A quarter of the memory the process may use (the machine's, or less where the address space of
// the process or its control group's memory is limited), at most 2 GiB; 512 MiB where none can
// be told. The largest
// single-tile images need about half of that (60000 x 60000 RGB in 64 x 64 code-blocks, 1.1 GiB);
// the headers that claim more hold next to nothing (a 92-byte file claims 3.6 GiB), so a larger
// share is the user's to give.
// `root` is prefixed to the control group's paths (controlGroupMemoryLimit), for tests.
std::uint64_t defaultDecodeMemory(const std::string& root = {});
// The memory.max of the process's control group (cgroup v2) and of each group above it, the
// least of them; 0 when none is set or it cannot be read. `root` is prefixed to the paths read
// (/proc/self/cgroup and /sys/fs/cgroup), for tests; empty for the system's.
std::uint64_t controlGroupMemoryLimit(const std::string& root = {});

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

// A decode whose codestream claims, in its headers, more than its data can hold: a tile laid out in
// more packets than its tile-parts have bytes (each packet takes one at the least). Told where
// such a decode would need more memory than the decodes may take: the file is damaged or
// implausible, and more memory would show nothing of it.
class DecodeClaimUnbacked : public KitError {
public:
    DecodeClaimUnbacked(double packets, std::int64_t bytes);
};

// A decode stopped while it waited for its share of the memory (Codestream::setStopCheck).
class DecodeStopped : public KitError {
public:
    explicit DecodeStopped(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace Parvix::jp2kit
