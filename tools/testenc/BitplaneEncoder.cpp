/*
 * Codes the region of one subblock plane by plane, from the highest plane holding a set magnitude
 * bit down to lastPlane, where plane j is magnitude bit 31 − j. A Band keeps each coefficient's
 * significance, sign, refinement and diagonal visibility across planes, and one set of MQ contexts
 * also lasts the whole band. On each plane every region coefficient, in raster order, gives either
 * a refinement decision or a significance decision, followed by a sign decision when it turns
 * significant. Each plane's decisions go to its own MQ encoder or are packed raw, as the plane
 * policy chooses, and each plane stores the squared-error reduction that expectedDecoded predicts
 * for it.
 */
#include "BitplaneEncoder.h"

#include "MQEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Parvix::testenc {

namespace {

// All flags start false and change only on the plane where the coefficient turns significant,
// except refined, which is set at its first refinement.
struct Coefficient {
    bool significant = false;
    bool positive = false;
    // Set after the first refinement decision, so every later refinement uses context 16.
    bool refined = false;
    // Became significant on a coded plane: only then do its diagonal neighbours see it.
    bool diagonal = false;
};

// Per-coefficient state of the whole w x h subblock, row-major. Neighbours off its edges read as
// insignificant, and coefficients inside it but outside the coded region are never visited, so
// they stay insignificant too.
class Band {
public:
    Band(std::uint32_t w, std::uint32_t h) : m_w(w), m_h(h), m_state(std::size_t(w) * h) {}

    // Unchecked: callers pass only coordinates inside the band.
    Coefficient& at(std::int64_t x, std::int64_t y) { return m_state[std::size_t(y) * m_w + x]; }

    // Null for positions off the band's edges, which every neighbour query below counts as zero.
    const Coefficient* neighbour(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h)
            return nullptr;
        return &m_state[std::size_t(y) * m_w + x];
    }

    int significantDirect(std::int64_t x, std::int64_t y) const {
        const Coefficient* c = neighbour(x, y);
        return c != nullptr && c->significant ? 1 : 0;
    }
    int significantDiagonal(std::int64_t x, std::int64_t y) const {
        const Coefficient* c = neighbour(x, y);
        return c != nullptr && c->significant && c->diagonal ? 1 : 0;
    }
    int contribution(std::int64_t x, std::int64_t y) const {
        const Coefficient* c = neighbour(x, y);
        if (c == nullptr || !c->significant)
            return 0;
        // The sign of a significant neighbour, +1 or −1; the sign context sums these.
        return c->positive ? 1 : -1;
    }

private:
    std::int64_t m_w;
    std::int64_t m_h;
    std::vector<Coefficient> m_state;
};

// The significance context of the JPEG 2000 coder by subband orientation.
int significanceContext(unsigned orientation, int h, int v, int d) {
    // Orientation 3 is led by the diagonal count: d = 1 with h + v = 1 gives 4. The others are led
    // by h, after orientation 1 swaps h and v: h = 1, v = 0, d = 2 gives 6.
    if (orientation == 3) {
        const int hv = h + v;
        if (d >= 3)
            return 8;
        if (d == 2)
            return hv >= 1 ? 7 : 6;
        if (d == 1)
            return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv;
    }
    if (orientation == 1)
        std::swap(h, v);
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v >= 1)
        return v == 2 ? 4 : 3;
    return d >= 2 ? 2 : d;
}

// Sign context and the bit the sign decision is XORed with.
void signContext(int h, int v, int& context, int& xorBit) {
    // Only the sign of each neighbour sum matters. Example: h = 1, v = 0 gives context 12 and XOR
    // bit 0; h = v = −1 gives context 13 and XOR bit 1.
    h = std::clamp(h, -1, 1);
    v = std::clamp(v, -1, 1);
    static const int kContext[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};
    static const int kXor[3][3] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    context = kContext[h + 1][v + 1];
    xorBit = kXor[h + 1][v + 1];
}

// The ordinal counts from the band's first coded plane: Alternating makes ordinals 0, 2, 4, ...
// raw, and RawThenCoded makes the first two raw.
bool planeIsRaw(PlanePolicy policy, int ordinal) {
    switch (policy) {
    case PlanePolicy::AllRaw:
        return true;
    case PlanePolicy::AllCoded:
        return false;
    case PlanePolicy::Alternating:
        return ordinal % 2 == 0;
    case PlanePolicy::RawThenCoded:
        return ordinal < 2;
    }
    return false;
}

// Negates in unsigned arithmetic, so −2^31 gives 2^31 rather than overflowing.
std::uint32_t magnitudeOf(std::int32_t value) {
    return value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
}

// Keeps the upper 16 bits of the IEEE single (sign, exponent and the top seven mantissa bits),
// truncated rather than rounded; 1.0 becomes 0x3F80.
std::uint16_t topHalf(double value) {
    const float f = float(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return std::uint16_t(bits >> 16);
}

} // namespace

std::int32_t expectedDecoded(std::int32_t value, int firstPlane, int lastPlane, bool midpoint,
                             std::uint64_t index) {
    // With no plane decoded the decoder gives zero; firstPlane plays no other part.
    if (lastPlane < firstPlane)
        return 0;
    // Keeps the bits of planes up to lastPlane, which are bits 31 − lastPlane and above: lastPlane
    // 29 clears the two lowest bits.
    const std::uint32_t keep =
        lastPlane >= 31 ? ~0u : ~((std::uint32_t{1} << (31 - lastPlane)) - 1);
    std::int64_t magnitude = magnitudeOf(value) & keep;
    // Zero stays zero, and with plane 31 decoded there is no interval left. Example: 13 with
    // lastPlane 29 keeps 12 and half is 2, so the result is 14 at odd indices and 13 at even ones,
    // either side of the middle 13.5.
    if (midpoint && magnitude != 0 && lastPlane < 31) {
        const std::int64_t half = std::int64_t{1} << (30 - lastPlane);
        magnitude += index % 2 == 1 ? half : half - 1;
    }
    return std::int32_t(value < 0 ? -magnitude : magnitude);
}

CodedBand encodeBitplanes(const std::vector<std::int32_t>& values, std::uint32_t w, std::uint32_t h,
                          unsigned subband, const Region& region, int lastPlane,
                          PlanePolicy policy) {
    CodedBand band;
    // The OR of all magnitudes: its highest set bit marks the first plane to code.
    std::uint32_t highest = 0;
    for (std::int32_t y = region.y0; y <= region.y1; ++y)
        for (std::int32_t x = region.x0; x <= region.x1; ++x)
            highest |= magnitudeOf(values[std::size_t(y) * w + x]);
    // An all-zero region leaves firstPlane 32 above lastPlane −1, with no plane present.
    if (highest == 0)
        return band;
    // The search starts at plane 1 because in-range magnitudes never set bit 31; a non-zero OR
    // then stops the loop by plane 31.
    int first = 1;
    while ((highest & (std::uint32_t{1} << (31 - first))) == 0)
        ++first;
    band.firstPlane = first;
    // A lastPlane below first leaves the loop empty, so firstPlane ends above lastPlane and
    // nothing is present.
    band.lastPlane = std::min(lastPlane, 31);
    // Subbands 0 and 1 give orientation 0, 2 gives 1, 3 gives 2, 4 gives 3, and the pattern
    // repeats every four.
    const unsigned orientation = subband == 0 ? 0 : (subband - 1) % 4;

    // State and MQ contexts persist across planes, while each coded plane gets a fresh MQEncoder
    // and so a separately finished byte string.
    Band state(w, h);
    auto contexts = initialMQContexts();
    for (int j = first; j <= band.lastPlane; ++j) {
        CodedPlane& plane = band.planes[j];
        plane.present = true;
        plane.raw = planeIsRaw(policy, j - first);
        const std::uint32_t bit = std::uint32_t{1} << (31 - j);
        MQEncoder mq;
        int rawCount = 0;
        // Raw decisions fill bytes from the most significant bit, with a new zero byte every
        // eight; ten decisions give two bytes, and the last six bits of the second stay zero.
        auto put = [&](int context, int decision) {
            if (!plane.raw) {
                mq.encode(contexts[std::size_t(context)], decision);
                return;
            }
            if (rawCount % 8 == 0)
                plane.data.push_back(0);
            if (decision != 0)
                plane.data.back() |= std::uint8_t(0x80 >> (rawCount % 8));
            ++rawCount;
        };
        // Before counts planes up to j − 1 and after counts planes up to j; on the first plane
        // before is the whole value, since expectedDecoded then gives zero.
        double errorBefore = 0;
        double errorAfter = 0;
        for (std::int32_t y = region.y0; y <= region.y1; ++y) {
            for (std::int32_t x = region.x0; x <= region.x1; ++x) {
                const std::int32_t value = values[std::size_t(y) * w + x];
                // The parity of this index picks the midpoint's rounding direction in
                // expectedDecoded.
                const std::uint64_t index = std::uint64_t(y) * w + std::uint64_t(x);
                const double before =
                    double(value) - expectedDecoded(value, first, j - 1, true, index);
                const double after = double(value) - expectedDecoded(value, first, j, true, index);
                errorBefore += before * before;
                errorAfter += after * after;

                Coefficient& c = state.at(x, y);
                const int one = (magnitudeOf(value) & bit) != 0 ? 1 : 0;
                // Neighbours earlier in raster order already carry this plane's updates, while
                // later ones carry only those of earlier planes.
                const int hSig =
                    state.significantDirect(x - 1, y) + state.significantDirect(x + 1, y);
                const int vSig =
                    state.significantDirect(x, y - 1) + state.significantDirect(x, y + 1);
                const int dSig = state.significantDiagonal(x - 1, y - 1) +
                                 state.significantDiagonal(x + 1, y - 1) +
                                 state.significantDiagonal(x - 1, y + 1) +
                                 state.significantDiagonal(x + 1, y + 1);
                // A coefficient significant from an earlier plane gets one refinement decision:
                // context 14 or 15 by whether any neighbour counts, and 16 once it has been
                // refined.
                if (c.significant) {
                    const int context = c.refined ? 16 : (hSig + vSig + dSig == 0 ? 14 : 15);
                    put(context, one);
                    c.refined = true;
                    continue;
                }
                put(significanceContext(orientation, hSig, vSig, dSig), one);
                if (one == 0)
                    continue;
                int context = 0;
                int xorBit = 0;
                // Only the signs of the horizontal and vertical neighbours choose the sign
                // context.
                signContext(state.contribution(x - 1, y) + state.contribution(x + 1, y),
                            state.contribution(x, y - 1) + state.contribution(x, y + 1), context,
                            xorBit);
                c.positive = value > 0;
                // The coded bit is the XOR bit for positive values and its complement for negative
                // ones.
                put(context, c.positive ? xorBit : 1 - xorBit);
                c.significant = true;
                // Set only here, so a coefficient that turned significant on a raw plane never
                // counts for its diagonal neighbours, even on later coded planes.
                c.diagonal = !plane.raw;
            }
        }
        // Raw planes already hold their packed bytes.
        if (!plane.raw)
            plane.data = mq.finish();
        // Clamped at zero should decoding this plane raise the summed error.
        plane.distortion = topHalf(std::max(errorBefore - errorAfter, 0.0));
    }
    return band;
}

} // namespace Parvix::testenc
