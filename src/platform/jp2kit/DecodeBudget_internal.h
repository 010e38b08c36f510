#pragma once

#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/CodestreamCut_internal.h"
#include "platform/jp2kit/CodestreamHeader_internal.h"
#include "platform/jp2kit/DecodeMemory.h"

#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace Parvix::jp2kit {

// A decode's share of the memory the decodes of the process share (DecodeMemory.h), held while
// OpenJPEG keeps what the decode laid out.
class DecodeShare {
public:
    DecodeShare() = default;
    // Takes `bytes` of the shared memory, waiting while the decodes under way hold too much for
    // them to fit. A thread that already holds a share takes this one at once: waiting, it could
    // wait for itself. Throws DecodeOverBudget when `bytes` is more than all of it, and
    // DecodeStopped when `stop` answers a status other than 0 while it waits (asked every
    // 50 ms; none: the wait ends only when the share fits).
    static DecodeShare take(double bytes, const std::function<int()>& stop = {});
    ~DecodeShare() { release(); }
    DecodeShare(DecodeShare&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, 0)), m_taker(std::exchange(other.m_taker, {})) {}
    DecodeShare& operator=(DecodeShare&& other) noexcept;
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;

    std::uint64_t bytes() const { return m_bytes; }

private:
    DecodeShare(std::uint64_t bytes, std::thread::id taker) : m_bytes(bytes), m_taker(taker) {}
    void release() noexcept;

    std::uint64_t m_bytes = 0;
    // The thread that took it, whichever thread lets it go.
    std::thread::id m_taker;
};

// About what OpenJPEG allocates to decode `area` of the reference grid with the finest `discard`
// levels left out: for the largest tile, the code-block and precinct structures of every
// resolution, band and component, laid out as the finest layout the headers set for any of
// them; and the decoded samples of the area and of a tile within it. OpenJPEG also holds the
// coded bytes of the tile it decodes, which only the codestream's tile-parts tell (the caller
// adds them).
struct DecodeEstimate {
    double bytes = 0;
    // The tile whose structures were counted, and the packets its headers claim: every packet
    // takes a byte at the least, so a tile whose tile-parts hold fewer bytes (where no packed
    // packet headers stand elsewhere) claims more than its data holds.
    std::uint64_t tile = 0;
    double packets = 0;
};
DecodeEstimate estimateDecode(const CodestreamHeader& header, const Dims& area, int discard);

// Throws DecodeClaimUnbacked for a decode that would need more than all the memory the decodes
// share (`bytes`, the estimate's and the coded bytes' it reads) while the tile the estimate
// counted holds fewer bytes in its tile-parts and the main header (where packed packet headers
// may stand) than the packets its headers lay out, a byte each at the least: more memory would
// show nothing of it, the file is damaged or implausible. A sound image's tile holds its packets,
// however large it is.
void refuseUnbackedClaim(const DecodeEstimate& estimate, double bytes, const TilePartBytes& parts);

} // namespace Parvix::jp2kit
