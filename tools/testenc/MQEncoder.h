#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The MQ arithmetic encoder of JPEG 2000, written from the coder's textbook procedures (INITENC,
// CODEMPS, CODELPS, RENORME, BYTEOUT, FLUSH) with its own copy of the state table, so that it and
// the decoder can only agree by both being right.
namespace Parvix::testenc {

struct MQContext {
    std::uint8_t state = 0;
    std::uint8_t mps = 0;
};

// The 19 contexts with the initial states of the bit-plane coder: 0 in state 4, 17 in state 3,
// 18 in state 46, all others in state 0; MPS 0 throughout.
std::array<MQContext, 19> initialMQContexts();

class MQEncoder {
public:
    MQEncoder();
    void encode(MQContext& context, int decision);
    // Flushes and answers the codeword; a final 0xFF is dropped. The encoder is then spent.
    std::vector<std::uint8_t> finish();

private:
    void renormalise();
    void byteOut();

    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
    int m_ct = 12;
    // m_out[0] stands for the byte before the codeword.
    std::vector<std::uint8_t> m_out;
};

} // namespace Parvix::testenc
