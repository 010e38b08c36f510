#pragma once

#include "wavix/wx3/WX3MQStates.h"

#include <array>
#include <cstdint>

namespace Parvix {

// One adaptive context: its state, its MPS and the state's Qe kept beside it so that a decision
// reads no table but on a state change.
struct WX3MQContext {
    std::uint16_t qe = 0;
    std::uint8_t state = 0;
    std::uint8_t mps = 0;

    void setState(std::uint8_t index) {
        state = index;
        qe = kWX3MQStates[index].qe;
    }
};

// The 19 contexts of a band, shared by the decoders of its successive planes.
class WX3ContextSet {
public:
    static constexpr std::size_t kCount = 19;
    // Contexts with an initial state other than 0.
    static constexpr std::size_t kRunLength = 17;
    static constexpr std::size_t kUniform = 18;

    WX3ContextSet() { reset(); }

    // The initial states of the JPEG 2000 coder, MPS 0 throughout.
    void reset() {
        for (auto& context : m_contexts) {
            context.mps = 0;
            context.setState(0);
        }
        m_contexts[0].setState(4);
        m_contexts[kUniform].setState(46);
        m_contexts[kRunLength].setState(3);
    }

    WX3MQContext& operator[](std::size_t index) { return m_contexts[index]; }
    const WX3MQContext& operator[](std::size_t index) const { return m_contexts[index]; }

private:
    std::array<WX3MQContext, kCount> m_contexts;
};

} // namespace Parvix
