#include "testenc/MQEncoder.h"
#include "wavix/wx3/WX3ContextSet.h"
#include "wavix/wx3/WX3MQDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The published MQ test sequence (one context, state 0, MPS 0): 256 decisions, the bits of
// kDecisionBytes with the most significant first, and their codeword without the marker that ends
// it in the other standard that publishes it.
const Bytes kDecisionBytes = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                              0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                              0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const Bytes kCodeword = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                         0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                         0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF};

std::vector<int> publishedDecisions() {
    std::vector<int> bits;
    for (std::uint8_t byte : kDecisionBytes)
        for (int shift = 7; shift >= 0; --shift)
            bits.push_back((byte >> shift) & 1);
    return bits;
}

WX3MQContext stateZeroContext() {
    WX3MQContext context;
    context.setState(0);
    return context;
}

TEST(WX3MQDecoder, DecodesThePublishedSequenceWithAndWithoutItsFinalFF) {
    Bytes withFF = kCodeword;
    withFF.push_back(0xFF);
    for (const Bytes& codeword : {kCodeword, withFF}) {
        WX3MQContext context = stateZeroContext();
        WX3MQDecoder decoder;
        decoder.start(codeword.data(), codeword.size());
        std::vector<int> decoded;
        for (int i = 0; i < 256; ++i)
            decoded.push_back(decoder.decodeBit(context));
        EXPECT_EQ(decoded, publishedDecisions()) << codeword.size() << " bytes";
    }
}

TEST(WX3MQDecoder, TestEncoderCodesThePublishedSequenceExactly) {
    testenc::MQEncoder encoder;
    testenc::MQContext context;
    for (int bit : publishedDecisions())
        encoder.encode(context, bit);
    EXPECT_EQ(encoder.finish(), kCodeword);
}

// The coder's byte-wise decoder as the standard writes it (INITDEC, BYTEIN, DECODE, RENORMD), with
// a 32-bit C register and CT counter, no marker test and the padding appended to the input.
class ReferenceDecoder {
public:
    explicit ReferenceDecoder(const Bytes& codeword) : m_input(codeword) {
        const bool finalFF = !codeword.empty() && codeword.back() == 0xFF;
        for (int i = 0; i < 4096; ++i)
            m_input.push_back(((i & 1) == 0) != finalFF ? 0xFF : 0x7F);
        m_c = static_cast<std::uint32_t>(m_input[0]) << 16;
        byteIn();
        m_c <<= 7;
        m_ct -= 7;
        m_a = 0x8000;
    }

    int decode(std::uint8_t& state, std::uint8_t& mps) {
        const auto& row = kWX3MQStates[state];
        const std::uint32_t qe = row.qe;
        int d;
        m_a -= qe;
        if ((m_c >> 16) < qe) {
            if (m_a < qe) {
                d = mps;
                state = row.nextMps;
            } else {
                d = 1 - mps;
                mps ^= row.switchMps;
                state = row.nextLps;
            }
            m_a = qe;
            renormD();
            return d;
        }
        m_c -= qe << 16;
        if (m_a & 0x8000)
            return mps;
        if (m_a < qe) {
            d = 1 - mps;
            mps ^= row.switchMps;
            state = row.nextLps;
        } else {
            d = mps;
            state = row.nextMps;
        }
        renormD();
        return d;
    }

private:
    void byteIn() {
        const bool afterFF = m_input[m_bp] == 0xFF;
        ++m_bp;
        if (afterFF) {
            m_c += static_cast<std::uint32_t>(m_input[m_bp]) << 9;
            m_ct = 7;
        } else {
            m_c += static_cast<std::uint32_t>(m_input[m_bp]) << 8;
            m_ct = 8;
        }
    }
    void renormD() {
        do {
            if (m_ct == 0)
                byteIn();
            m_a <<= 1;
            m_c <<= 1;
            --m_ct;
        } while ((m_a & 0x8000) == 0);
    }

    Bytes m_input;
    std::size_t m_bp = 0;
    std::uint32_t m_a = 0;
    std::uint32_t m_c = 0;
    int m_ct = 0;
};

// Random strings rich in 0xFF followed by marker-like bytes, decoded in a random walk over all 19
// contexts far past the end of the codeword.
TEST(WX3MQDecoder, EqualsTheByteWiseDecoderOnArbitraryInput) {
    std::mt19937 random(1234);
    auto byte = [&] {
        switch (random() % 4) {
        case 0:
            return std::uint8_t{0xFF};
        case 1:
            return static_cast<std::uint8_t>(0x90 + random() % 0x70);
        default:
            return static_cast<std::uint8_t>(random());
        }
    };
    for (int trial = 0; trial < 600; ++trial) {
        const std::size_t length = trial < 300 ? trial % 3 : random() % 40;
        Bytes codeword(length);
        for (auto& b : codeword)
            b = byte();
        WX3ContextSet contexts;
        std::uint8_t states[WX3ContextSet::kCount];
        std::uint8_t mpss[WX3ContextSet::kCount];
        for (std::size_t i = 0; i < WX3ContextSet::kCount; ++i) {
            states[i] = contexts[i].state;
            mpss[i] = contexts[i].mps;
        }
        WX3MQDecoder decoder;
        decoder.start(codeword.data(), codeword.size());
        ReferenceDecoder reference(codeword);
        for (int step = 0; step < 800; ++step) {
            const std::size_t cx = random() % WX3ContextSet::kCount;
            const int expected = reference.decode(states[cx], mpss[cx]);
            ASSERT_EQ(decoder.decodeBit(contexts[cx]), expected)
                << "trial " << trial << " step " << step;
            ASSERT_EQ(contexts[cx].state, states[cx]);
            ASSERT_EQ(contexts[cx].qe, kWX3MQStates[states[cx]].qe);
        }
    }
}

// Runs long enough to take a context to its most skewed state, then an LPS there: A falls to
// Qe = 1 and renormalises by 15 bits, across two bytes whatever is left of the current one. Each
// case is a context's decisions as (run of MPS, then one LPS) repeated; the encoder codes them and
// the decoder must give them back with the byte-wise decoder's states all along.
TEST(WX3MQDecoder, EqualsTheByteWiseDecoderOverLongRunsAndTheirLps) {
    struct Case {
        const char* name;
        int run;
        int repeats;
    };
    const Case cases[] = {
        {"one long run", 6000, 1}, {"long runs", 3000, 6}, {"runs of 40", 40, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> decisions;
        for (int r = 0; r < c.repeats; ++r) {
            decisions.insert(decisions.end(), std::size_t(c.run), 0);
            decisions.push_back(1);
        }
        testenc::MQContext encoderContext;
        testenc::MQEncoder encoder;
        for (int bit : decisions)
            encoder.encode(encoderContext, bit);
        const Bytes codeword = encoder.finish();
        WX3MQContext context = stateZeroContext();
        std::uint8_t state = 0;
        std::uint8_t mps = 0;
        WX3MQDecoder decoder;
        decoder.start(codeword.data(), codeword.size());
        ReferenceDecoder reference(codeword);
        for (std::size_t i = 0; i < decisions.size(); ++i) {
            ASSERT_EQ(reference.decode(state, mps), decisions[i]) << "decision " << i;
            ASSERT_EQ(decoder.decodeBit(context), decisions[i]) << "decision " << i;
            ASSERT_EQ(context.state, state) << "decision " << i;
            ASSERT_EQ(context.mps, mps) << "decision " << i;
        }
    }
}

// Decoding past the end equals decoding the codeword with its padding written out.
TEST(WX3MQDecoder, ReadsPaddingPastTheEnd) {
    const Bytes codewords[] = {{0x12}, {0xFF}, {0x3A, 0xFF}, {0x84, 0xC7, 0x3B}, {}};
    for (const Bytes& codeword : codewords) {
        Bytes padded = codeword;
        const bool finalFF = !codeword.empty() && codeword.back() == 0xFF;
        for (int i = 0; i < 64; ++i)
            padded.push_back(((i & 1) == 0) != finalFF ? 0xFF : 0x7F);
        WX3ContextSet a;
        WX3ContextSet b;
        WX3MQDecoder short_;
        WX3MQDecoder long_;
        short_.start(codeword.data(), codeword.size());
        long_.start(padded.data(), padded.size());
        for (int i = 0; i < 300; ++i) {
            const std::size_t cx = static_cast<std::size_t>(i * 7) % WX3ContextSet::kCount;
            ASSERT_EQ(short_.decodeBit(a[cx]), long_.decodeBit(b[cx]))
                << codeword.size() << " bytes, decision " << i;
        }
    }
}

// Encoder and decoder agree over the bit-plane coder's contexts and initial states.
TEST(WX3MQDecoder, RoundTripsTheTestEncoder) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 200; ++trial) {
        const int count = static_cast<int>(random() % 3000);
        const unsigned skew = random() % 8; // 0 gives balanced decisions, 7 long MPS runs
        std::vector<std::pair<std::size_t, int>> decisions;
        for (int i = 0; i < count; ++i)
            decisions.emplace_back(random() % WX3ContextSet::kCount,
                                   (random() % 8) < (8 - skew) / 2 ? 1 : 0);
        auto encContexts = testenc::initialMQContexts();
        testenc::MQEncoder encoder;
        for (auto [cx, bit] : decisions)
            encoder.encode(encContexts[cx], bit);
        const Bytes codeword = encoder.finish();
        ASSERT_FALSE(codeword.empty());
        WX3ContextSet contexts;
        WX3MQDecoder decoder;
        decoder.start(codeword.data(), codeword.size());
        for (std::size_t i = 0; i < decisions.size(); ++i)
            ASSERT_EQ(decoder.decodeBit(contexts[decisions[i].first]), decisions[i].second)
                << "trial " << trial << " decision " << i;
    }
}

} // namespace
} // namespace Parvix
