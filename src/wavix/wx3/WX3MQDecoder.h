#pragma once

#include "wavix/wx3/WX3ContextSet.h"

#include <cstddef>
#include <cstdint>

namespace Parvix {

// The decoding side of the MQ coder for one plane record. The codeword's length is known, so there
// is no marker test: a byte after 0xFF is always a carry bit and seven data bits. Past the end the
// input continues as 0xFF, 0x7F, 0xFF, ... (0x7F first after a final 0xFF), which feeds C only 1
// bits and never a false carry. Input is taken one bit per renormalisation shift.
class WX3MQDecoder {
public:
    // Begins one codeword of length bytes; contexts are not touched. A codeword of length 0 is
    // decoded as padding alone and reads nothing of data.
    void start(const std::uint8_t* data, std::size_t length) {
        m_data = data;
        m_length = length;
        m_padStart = (length > 0 && data[length - 1] == 0xFF) ? 1 : 0;
        m_position = 0;
        m_a = 0x8000;
        const std::uint32_t b0 = byteAt(0);
        const std::uint32_t b1 = byteAt(1);
        m_position = 1;
        m_byte = b1;
        if (b0 == 0xFF) {
            // B1's top bit is the carry of the stuffed position; all of B1 is taken, and the next
            // byte is loaded as any byte after B1.
            m_c = 0xFF * 128 + b1;
            m_mask = 0;
            loadNext();
        } else {
            m_c = b0 * 128 + (b1 >> 1);
            m_mask = 0x01;
        }
    }

    // Inlined into the coefficient loop: no call per decision.
    [[gnu::always_inline]] int decodeBit(WX3MQContext& context) {
        const std::uint32_t qe = context.qe;
        int decision;
        m_a -= qe;
        if (m_c < qe) {
            if (m_a < qe) {
                decision = context.mps;
                context.setState(kWX3MQStates[context.state].nextMps);
            } else {
                decision = 1 - context.mps;
                switchLps(context);
            }
            m_a = qe;
        } else {
            m_c -= qe;
            if (m_a & 0x8000)
                return context.mps;
            if (m_a < qe) {
                decision = 1 - context.mps;
                switchLps(context);
            } else {
                decision = context.mps;
                context.setState(kWX3MQStates[context.state].nextMps);
            }
        }
        renormalise();
        return decision;
    }

private:
    static constexpr std::uint8_t kPadding[2] = {0xFF, 0x7F};

    static void switchLps(WX3MQContext& context) {
        const WX3MQState& state = kWX3MQStates[context.state];
        context.mps ^= state.switchMps;
        context.setState(state.nextLps);
    }

    std::uint32_t byteAt(std::size_t position) const {
        if (position < m_length)
            return m_data[position];
        return kPadding[(position - m_length + m_padStart) & 1];
    }

    void loadNext() {
        const bool afterFF = m_byte == 0xFF;
        ++m_position;
        m_byte = byteAt(m_position);
        if (afterFF) {
            m_c = (m_c + (m_byte >> 7)) & 0xFFFF;
            m_mask = 0x40;
        } else {
            m_mask = 0x80;
        }
    }

    // C keeps the 16 bits that the comparisons see; anything above them is what a 32-bit register
    // would lose, and only hostile input reaches it.
    [[gnu::always_inline]] void renormalise() {
        do {
            m_a <<= 1;
            m_c = ((m_c << 1) | ((m_byte & m_mask) != 0 ? 1u : 0u)) & 0xFFFF;
            m_mask >>= 1;
            if (m_mask == 0)
                loadNext();
        } while ((m_a & 0x8000) == 0);
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_length = 0;
    std::size_t m_position = 0;
    std::size_t m_padStart = 0;
    std::uint32_t m_a = 0;
    std::uint32_t m_c = 0;
    std::uint32_t m_byte = 0;
    std::uint32_t m_mask = 0;
};

} // namespace Parvix
