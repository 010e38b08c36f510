#include "wavix/wx3/WX3BitplaneDecoder.h"

#include "core/PXNoMemory.h"
#include "wavix/wx3/WX3MQDecoder.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <algorithm>
#include <type_traits>

namespace Parvix {

namespace {

constexpr std::uint32_t kSign = 0x80000000u;
constexpr int kPlanes = 32;

// The bits of a raw plane, most significant first. Bits beyond the record read as 0: a short
// record never makes the decoder read outside it.
class WX3RawPlaneBits {
public:
    explicit WX3RawPlaneBits(const WX3PlaneRecord& record)
        : m_data(record.data()), m_end(std::size_t(record.length) * 8) {}

    [[gnu::always_inline]] int decide(WX3MQWord&) {
        if (m_position >= m_end)
            return 0;
        const int bit = (m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1;
        ++m_position;
        return bit;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_end;
    std::size_t m_position = 0;
};

// The decisions of a coded plane.
class WX3CodedPlaneBits {
public:
    explicit WX3CodedPlaneBits(const WX3PlaneRecord& record) {
        m_mq.start(record.data(), record.length);
    }

    [[gnu::always_inline]] int decide(WX3MQWord& context) { return m_mq.decode(context); }

private:
    WX3MQDecoder m_mq;
};

// A sample's decision context by its flags' bits 0-7, 12 and 13 (refined, significant) moved
// to index bits 8 and 9: the significance context when not significant, else the refinement
// context (later ones, or a first one with or without a significant neighbour). One lookup in
// the coefficient loop instead of their arithmetic.
constexpr std::uint32_t kDecisionIndexes = 1024;
using DecisionContexts = std::array<std::uint8_t, kDecisionIndexes>;

[[gnu::always_inline]] inline std::uint32_t decisionIndex(WX3NeighbourFlags flags) {
    return (flags & 0xFF) | ((flags >> 4) & 0x300);
}

DecisionContexts makeDecisionContexts(const WX3ContextTable& significance) {
    using namespace WX3Neighbour;
    DecisionContexts contexts{};
    for (std::uint32_t i = 0; i < kDecisionIndexes; ++i) {
        const WX3NeighbourFlags flags = (i & 0xFF) | ((i & 0x300) << 4);
        if ((flags & Significant) == 0)
            contexts[i] = significance[flags & 0xFF];
        else if ((flags & Refined) != 0)
            contexts[i] = kWX3RefineLater;
        else
            contexts[i] = (flags & 0xFF) != 0 ? kWX3RefineFirstBusy : kWX3RefineFirstQuiet;
    }
    return contexts;
}

const DecisionContexts& decisionContextsFor(unsigned subband) {
    static const DecisionContexts ll = makeDecisionContexts(wx3SignificanceTableLL());
    static const DecisionContexts hl = makeDecisionContexts(wx3SignificanceTableHL());
    static const DecisionContexts hh = makeDecisionContexts(wx3SignificanceTableHH());
    const WX3ContextTable& significance = wx3SignificanceTableFor(subband);
    if (&significance == &wx3SignificanceTableHL())
        return hl;
    return &significance == &wx3SignificanceTableHH() ? hh : ll;
}

// A sample that became significant, in its own flags and its neighbours'; the diagonal ones are
// marked after coded planes only. Out of line: the loop's registers belong to the decoder, and
// a sample becomes significant once in all the planes.
template <bool Diagonal>
[[gnu::noinline]] void markSignificant(WX3NeighbourFlags* f, std::ptrdiff_t fs, bool positive) {
    using namespace WX3Neighbour;
    *f |= Significant;
    f[-1] |= East;
    f[1] |= West;
    f[-fs] |= South;
    f[fs] |= North;
    if constexpr (Diagonal) {
        f[-fs - 1] |= SouthEast;
        f[-fs + 1] |= SouthWest;
        f[fs - 1] |= NorthEast;
        f[fs + 1] |= NorthWest;
    }
    if (positive) {
        f[-1] |= EastPositive;
        f[1] |= WestPositive;
        f[-fs] |= SouthPositive;
        f[fs] |= NorthPositive;
    }
}

} // namespace

void WX3BitplaneDecoder::init(const WX3SubblockGeometry& geometry) {
    m_geometry = geometry;
    m_flagStride = std::size_t(geometry.width) + 4;
    const std::size_t words = m_flagStride * (std::size_t(geometry.height) + 4);
    throwingNoMemory([&] { m_flags.assign(words, 0); });
    m_decisionContexts = decisionContextsFor(geometry.subband).data();
}

void WX3BitplaneDecoder::release() {
    m_flags.clear();
    m_flags.shrink_to_fit();
}

// Every sample takes one decision, from a refinement context when it is significant and from a
// significance context when not, both from one table; a refinement's update of the sample and
// its flags is a select. The one branch left is a sample becoming significant, which happens
// once per sample in all the planes.
template <bool Raw>
void WX3BitplaneDecoder::decodePlane(const WX3PlaneRecord& plane, std::uint32_t bit,
                                     std::int32_t* output, std::size_t rowStride) {
    using namespace WX3Neighbour;
    const WX3SubblockGeometry& g = m_geometry;
    const std::ptrdiff_t fs = std::ptrdiff_t(m_flagStride);
    const std::uint8_t* const decisionContexts = m_decisionContexts;
    const std::uint8_t* const signContext = wx3SignContextTable().data();
    const std::uint8_t* const signXor = wx3SignXorTable().data();
    WX3MQWord* const contexts = m_contexts.data();
    // A local decoder: no flag or output store can alias its state, which stays in registers.
    std::conditional_t<Raw, WX3RawPlaneBits, WX3CodedPlaneBits> bits(plane);

    // One running index over a row of flags and a row of samples keeps the loop's pointers
    // few enough to stay in registers beside the decoder's.
    const std::ptrdiff_t width = g.x1 - g.x0 + 1;
    WX3NeighbourFlags* row = m_flags.data() + (std::size_t(g.y0) + 2) * m_flagStride + 2 + g.x0;
    std::int32_t* outRow = output + std::size_t(g.y0) * rowStride + g.x0;
    for (std::int32_t y = g.y0; y <= g.y1; ++y, row += fs, outRow += rowStride) {
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            const WX3NeighbourFlags flags = row[x];
            const std::uint32_t significant = (flags / Significant) & 1u;
            const std::uint32_t decision =
                std::uint32_t(bits.decide(contexts[decisionContexts[decisionIndex(flags)]]));
            if ((decision & ~significant) == 0) [[likely]] {
                outRow[x] = std::int32_t(std::uint32_t(outRow[x]) |
                                         (bit & (0u - (decision & significant))));
                row[x] = flags | (Refined & (0u - significant));
                continue;
            }
            // Newly significant: every plane before left the sample at 0.
            const std::size_t signIndex = (flags >> 4) & 0xFF;
            const int sign = bits.decide(contexts[signContext[signIndex]]);
            const bool positive = sign == signXor[signIndex];
            markSignificant<!Raw>(row + x, fs, positive);
            outRow[x] = std::int32_t(positive ? bit : bit | kSign);
        }
    }
}

void WX3BitplaneDecoder::decodeBand(const WX3PlaneRecord* planes, std::int32_t* output,
                                    std::size_t rowStride, bool midpoint) {
    const WX3SubblockGeometry& g = m_geometry;
    for (std::uint32_t y = 0; y < g.height; ++y)
        std::fill_n(output + std::size_t(y) * rowStride, g.width, 0);
    if (g.regionIsEmpty())
        return;
    // Plane 0 would be the sign bit's place while decoding; no encoder writes it, so a record
    // there is ignored and the first plane is sought from plane 1.
    int first = 1;
    while (first < kPlanes && !planes[first].isPresent())
        ++first;
    if (first == kPlanes)
        return;
    std::fill(m_flags.begin(), m_flags.end(), 0);
    const WX3ContextSet initial;
    for (std::size_t i = 0; i < m_contexts.size(); ++i)
        m_contexts[i] = wx3MQWordOf(initial[i]);
    int last = first;
    for (int j = first; j < kPlanes && planes[j].isPresent(); ++j) {
        const std::uint32_t bit = std::uint32_t{1} << (31 - j);
        if (planes[j].isRaw())
            decodePlane<true>(planes[j], bit, output, rowStride);
        else
            decodePlane<false>(planes[j], bit, output, rowStride);
        last = j;
    }

    // Sign and magnitude to two's complement, in unsigned arithmetic: a magnitude stays below
    // 2^31, and with the midpoint offset still below 2^31, so no value wraps.
    const std::uint32_t half = midpoint && last < 31 ? std::uint32_t{1} << (30 - last) : 0;
    // The offset is half on odd sample indices (y * width + x) and half - 1 on even ones; all
    // of it in masks, so the loop has no branch.
    const std::uint32_t halfMask = 0u - std::uint32_t(half != 0);
    for (std::int32_t y = g.y0; y <= g.y1; ++y) {
        std::int32_t* out = output + std::size_t(y) * rowStride;
        const std::uint32_t rowParity = std::uint32_t((std::uint64_t(y) * g.width) & 1);
        for (std::int32_t x = g.x0; x <= g.x1; ++x) {
            const std::uint32_t word = std::uint32_t(out[x]);
            const std::uint32_t magnitude = word & ~kSign;
            const std::uint32_t odd = rowParity ^ (std::uint32_t(x) & 1);
            const std::uint32_t offset =
                (half - 1 + odd) & halfMask & (0u - std::uint32_t(magnitude != 0));
            const std::uint32_t negative = 0u - (word >> 31);
            out[x] = std::int32_t(((magnitude + offset) ^ negative) - negative);
        }
    }
}

void decodeWX3Subblock(WX3BitplaneDecoder& decoder, const WX3PlaneRecord* records,
                       std::int32_t* const* outputs, std::size_t columnOffset,
                       std::size_t rowStride, bool midpoint) {
    for (std::uint16_t i = 0; i < decoder.m_geometry.bandCount; ++i)
        decoder.decodeBand(records + std::size_t(i) * kPlanes, outputs[i] + columnOffset, rowStride,
                           midpoint);
}

} // namespace Parvix
