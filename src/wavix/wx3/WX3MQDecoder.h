#pragma once

#include "wavix/wx3/WX3ContextSet.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Parvix {

// A context as one word holding all that a decision needs: the Qe of its state (bits 0-15) and
// its number, state * 2 + MPS (bits 16-22; so the MPS is bit 16). The words that may follow a
// decision, after an MPS and after an LPS (the MPS flip included), are one 64-bit row of
// kWX3MQNextWords, which a decision reads beside its arithmetic: no table lookup lies between
// one decision of a context and the next.
using WX3MQWord = std::uint32_t;

inline constexpr WX3MQWord wx3MQWordOfIndex(std::size_t index) {
    return WX3MQWord{kWX3MQStates[index / 2].qe} | WX3MQWord(index << 16);
}

// By number: the word after an MPS decision (bits 0-31) and after an LPS decision (bits 32-63).
inline constexpr std::array<std::uint64_t, 2 * kWX3MQStateCount> kWX3MQNextWords = [] {
    std::array<std::uint64_t, 2 * kWX3MQStateCount> next{};
    for (std::size_t state = 0; state < kWX3MQStateCount; ++state)
        for (std::size_t mps = 0; mps < 2; ++mps) {
            const WX3MQState& s = kWX3MQStates[state];
            next[state * 2 + mps] =
                wx3MQWordOfIndex(s.nextMps * 2u + mps) |
                (std::uint64_t{wx3MQWordOfIndex(s.nextLps * 2u + (mps ^ s.switchMps))} << 32);
        }
    return next;
}();

inline WX3MQWord wx3MQWordOf(const WX3MQContext& context) {
    return wx3MQWordOfIndex(std::size_t(context.state) * 2 + context.mps);
}

// The decoding side of the MQ coder for one plane record. The codeword's length is known, so there
// is no marker test: a byte after 0xFF is always a carry bit and seven data bits. Past the end the
// input continues as 0xFF, 0x7F, 0xFF, ... (0x7F first after a final 0xFF), which feeds C only 1
// bits and never a false carry.
//
// C is a 32-bit register whose top 16 bits are what the comparisons see; the bits of the byte
// being taken in wait below them and move up with each renormalisation shift, all the shifts of
// one renormalisation at once. The next byte comes in as soon as the last one's bits are all up,
// so a carry after 0xFF reaches C before the next comparison. A decision is worked out with
// selects rather than branches: on the lower planes of a noisy picture its outcome is a coin
// toss that a branch predictor cannot learn. Everything is inline and the state is plain
// values, so a decoder kept in a local stays in registers through a coefficient loop.
class WX3MQDecoder {
public:
    // Begins one codeword of length bytes; contexts are not touched. A codeword of length 0 is
    // decoded as padding alone and reads nothing of data.
    void start(const std::uint8_t* data, std::size_t length) {
        m_next = data;
        m_end = data + length;
        m_last = 0;
        const std::uint32_t b0 = fetch();
        const std::uint32_t b1 = fetch();
        m_a = 0x8000;
        if (b0 == 0xFF) {
            // B1's top bit is the carry of the stuffed position; all of B1 is taken, and the next
            // byte is loaded as any byte after B1.
            m_c = (0xFF * 128 + b1) << 16;
            byteIn();
        } else {
            m_c = (b0 << 23) | (b1 << 15);
            m_ct = 1;
        }
    }

    int decodeBit(WX3MQContext& context) {
        WX3MQWord word = wx3MQWordOf(context);
        const int decision = decode(word);
        context.mps = std::uint8_t((word >> 16) & 1);
        context.setState(std::uint8_t(word >> 17));
        return decision;
    }

    [[gnu::always_inline]] int decode(WX3MQWord& word) {
        const WX3MQWord w = word;
        const std::uint32_t qe = w & 0xFFFF;
        const std::uint32_t qeHigh = qe << 16;
        const std::uint64_t next = kWX3MQNextWords[w >> 16];
        const std::uint32_t a = m_a - qe;
        // C in the lower subinterval: the exchange that gives A = Qe and leaves C; in the upper
        // one C loses Qe. Either way the decision is the MPS unless A < Qe says the two
        // subintervals swapped (the conditional exchange); in the upper one an A of 0x8000 or
        // more is never below Qe. Masks rather than conditions, which compilers turn back into
        // branches: on the lower planes of a noisy picture a decision is a coin toss that a
        // branch predictor cannot learn.
        const std::uint32_t lower = std::uint32_t(m_c < qeHigh);
        const std::uint32_t lps = lower ^ std::uint32_t(a < qe);
        const std::uint32_t decision = ((w >> 16) & 1u) ^ lps;
        const std::uint32_t lowerMask = 0u - lower;
        m_c -= qeHigh & ~lowerMask;
        const std::uint32_t newA = a ^ ((a ^ qe) & lowerMask);
        // A renormalises exactly when it fell below 0x8000, and only then does the state move:
        // in the lower subinterval always (Qe is below 0x8000), in the upper one when A - Qe
        // (below 0x10000) lost bit 15. A is never 0 here; the 1 keeps the count defined
        // whatever.
        const unsigned shift = unsigned(__builtin_clz(newA | 1u)) - 16;
        const std::uint32_t moved = 0u - (lower | ((a >> 15) ^ 1u));
        const WX3MQWord following = WX3MQWord(next >> (lps * 32));
        word = w ^ ((w ^ following) & moved);
        if (shift >= m_ct) [[unlikely]] {
            renormaliseAcrossBytes(newA, shift);
        } else {
            m_a = newA << shift;
            m_c <<= shift;
            m_ct -= shift;
        }
        return int(decision);
    }

private:
    [[gnu::always_inline]] std::uint32_t fetch() {
        if (m_next < m_end)
            m_last = *m_next++;
        else
            m_last = m_last == 0xFF ? 0x7F : 0xFF;
        return m_last;
    }

    [[gnu::always_inline]] void byteIn() {
        const bool afterFF = m_last == 0xFF;
        const std::uint32_t next = fetch();
        if (afterFF) {
            m_c += next << 9;
            m_ct = 7;
        } else {
            m_c += next << 8;
            m_ct = 8;
        }
    }

    // A shift of at least the bits left of the current byte: up to them, the next byte, the
    // rest. C's bits above 32 are what a 32-bit register loses, and only hostile input reaches
    // them.
    [[gnu::always_inline]] void renormaliseAcrossBytes(std::uint32_t a, unsigned shift) {
        while (shift >= m_ct) {
            a <<= m_ct;
            m_c <<= m_ct;
            shift -= m_ct;
            byteIn();
        }
        m_a = a << shift;
        m_c <<= shift;
        m_ct -= shift;
    }

    const std::uint8_t* m_next = nullptr;
    const std::uint8_t* m_end = nullptr;
    std::uint32_t m_last = 0;
    std::uint32_t m_a = 0;
    std::uint32_t m_c = 0;
    unsigned m_ct = 0;
};

} // namespace Parvix
