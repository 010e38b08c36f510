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
// The refinement context is worked out as quiet + busy + 2 * refined.
static_assert(kWX3RefineFirstBusy == kWX3RefineFirstQuiet + 1 &&
              kWX3RefineLater == kWX3RefineFirstQuiet + 2);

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

} // namespace

void WX3BitplaneDecoder::init(const WX3SubblockGeometry& geometry) {
    m_geometry = geometry;
    m_flagStride = std::size_t(geometry.width) + 4;
    const std::size_t words = m_flagStride * (std::size_t(geometry.height) + 4);
    throwingNoMemory([&] { m_flags.assign(words, 0); });
    m_significance = &wx3SignificanceTableFor(geometry.subband);
}

void WX3BitplaneDecoder::release() {
    m_flags.clear();
    m_flags.shrink_to_fit();
}

// Every sample takes one decision, from a refinement context when it is significant and from a
// significance context when not; which one is a select, and so is a refinement's update of the
// sample and its flags. The one branch left is a sample becoming significant, which happens
// once per sample in all the planes.
template <bool Raw>
void WX3BitplaneDecoder::decodePlane(const WX3PlaneRecord& plane, std::uint32_t bit,
                                     std::int32_t* output, std::size_t rowStride) {
    using namespace WX3Neighbour;
    const WX3SubblockGeometry& g = m_geometry;
    const std::ptrdiff_t fs = std::ptrdiff_t(m_flagStride);
    const std::uint8_t* const significance = m_significance->data();
    const std::uint8_t* const signContext = wx3SignContextTable().data();
    const std::uint8_t* const signXor = wx3SignXorTable().data();
    WX3MQWord* const contexts = m_contexts.data();
    // A local decoder: no flag or output store can alias its state, which stays in registers.
    std::conditional_t<Raw, WX3RawPlaneBits, WX3CodedPlaneBits> bits(plane);

    const std::ptrdiff_t width = g.x1 - g.x0 + 1;
    for (std::int32_t y = g.y0; y <= g.y1; ++y) {
        WX3NeighbourFlags* f = m_flags.data() + (std::size_t(y) + 2) * m_flagStride + 2 + g.x0;
        WX3NeighbourFlags* const rowEnd = f + width;
        std::int32_t* out = output + std::size_t(y) * rowStride + g.x0;
        for (; f != rowEnd; ++f, ++out) {
            const WX3NeighbourFlags flags = *f;
            // Refinement contexts: later ones, or a first one with or without a significant
            // neighbour.
            const std::uint32_t significant = (flags / Significant) & 1u;
            const std::uint32_t refined = (flags / Refined) & 1u;
            const std::uint32_t busy = std::uint32_t((flags & 0xFF) != 0);
            const std::uint32_t refine = kWX3RefineFirstQuiet + (busy & ~refined) + 2 * refined;
            const std::uint32_t coding = significance[flags & 0xFF];
            const std::uint32_t context = coding ^ ((coding ^ refine) & (0u - significant));
            const std::uint32_t decision = std::uint32_t(bits.decide(contexts[context]));
            if ((decision & ~significant) == 0) [[likely]] {
                *out = std::int32_t(std::uint32_t(*out) | (bit & (0u - (decision & significant))));
                *f = flags | (Refined & (0u - significant));
                continue;
            }
            // Newly significant: every plane before left the sample at 0.
            std::uint32_t value = bit;
            const std::size_t signIndex = (flags >> 4) & 0xFF;
            const int sign = bits.decide(contexts[signContext[signIndex]]);
            *f = flags | Significant;
            f[-1] |= East;
            f[1] |= West;
            f[-fs] |= South;
            f[fs] |= North;
            if constexpr (!Raw) {
                f[-fs - 1] |= SouthEast;
                f[-fs + 1] |= SouthWest;
                f[fs - 1] |= NorthEast;
                f[fs + 1] |= NorthWest;
            }
            if (sign == signXor[signIndex]) {
                f[-1] |= EastPositive;
                f[1] |= WestPositive;
                f[-fs] |= SouthPositive;
                f[fs] |= NorthPositive;
            } else {
                value |= kSign;
            }
            *out = std::int32_t(value);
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
