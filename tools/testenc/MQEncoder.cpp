/*
 * Arithmetic-codes binary decisions. encode narrows the interval register m_a, moves the code
 * register m_c and steps the caller's context through the 47-row table; renormalise doubles both
 * until bit 15 of m_a is set, and byteOut moves each finished byte of m_c into m_out, propagating
 * carries and stuffing a bit after 0xFF. Contexts change on every call, so a decoder must meet
 * them in the same sequence. finish ends the stream and is called once, last.
 */
#include "MQEncoder.h"

namespace Parvix::testenc {

namespace {

struct Row {
    std::uint32_t qe;
    int nmps;
    int nlps;
    int swap;
};

// Qe, NMPS, NLPS, SWITCH.
constexpr Row kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

} // namespace

std::array<MQContext, 19> initialMQContexts() {
    std::array<MQContext, 19> contexts{};
    contexts[0].state = 4;
    contexts[17].state = 3;
    contexts[18].state = 46;
    return contexts;
}

// The leading zero byte lets byteOut read back() before any codeword byte exists; finish drops it.
MQEncoder::MQEncoder() : m_out(1, 0) {}

// Worked: state 0 (Qe 0x5601) from A = 0x8000 leaves A = 0x29FF; an MPS then finds A below Qe, so
// A takes Qe instead (the conditional exchange), the context moves to state 1 and one
// renormalisation gives A = 0xAC02.
void MQEncoder::encode(MQContext& context, int decision) {
    const Row& row = kTable[context.state];
    m_a -= row.qe;
    if (decision == context.mps) {
        if ((m_a & 0x8000) != 0) {
            m_c += row.qe;
            return;
        }
        if (m_a < row.qe)
            m_a = row.qe;
        else
            m_c += row.qe;
        context.state = static_cast<std::uint8_t>(row.nmps);
    } else {
        if (m_a < row.qe)
            m_c += row.qe;
        else
            m_a = row.qe;
        if (row.swap != 0)
            context.mps = static_cast<std::uint8_t>(1 - context.mps);
        context.state = static_cast<std::uint8_t>(row.nlps);
    }
    renormalise();
}

// At least one doubling per call; m_ct counts the shifts left until a byte is due.
void MQEncoder::renormalise() {
    do {
        m_a <<= 1;
        m_c <<= 1;
        if (--m_ct == 0)
            byteOut();
    } while ((m_a & 0x8000) == 0);
}

// Bit 27 of C is a carry into the byte last written. After 0xFF only 7 bits leave (shift 20, m_ct
// 7), so the next byte's top bit is zero; if a carry turns the last byte into 0xFF, bit 27 is
// cleared as already added.
void MQEncoder::byteOut() {
    auto stuffed = [this] {
        m_out.push_back(static_cast<std::uint8_t>(m_c >> 20));
        m_c &= 0xFFFFF;
        m_ct = 7;
    };
    if (m_out.back() == 0xFF) {
        stuffed();
        return;
    }
    if (m_c < 0x8000000) {
        m_out.push_back(static_cast<std::uint8_t>(m_c >> 19));
        m_c &= 0x7FFFF;
        m_ct = 8;
        return;
    }
    ++m_out.back();
    if (m_out.back() == 0xFF) {
        m_c &= 0x7FFFFFF;
        stuffed();
        return;
    }
    m_out.push_back(static_cast<std::uint8_t>(m_c >> 19));
    m_c &= 0x7FFFF;
    m_ct = 8;
}

// Sets the low 16 bits of C and takes 0x8000 off if that reaches C + A; the two byteOuts then push
// out the remaining bits, and the leading byte is dropped from the result.
std::vector<std::uint8_t> MQEncoder::finish() {
    const std::uint32_t sum = m_c + m_a;
    m_c |= 0xFFFF;
    if (m_c >= sum)
        m_c -= 0x8000;
    m_c <<= m_ct;
    byteOut();
    m_c <<= m_ct;
    byteOut();
    if (m_out.back() == 0xFF)
        m_out.pop_back();
    return std::vector<std::uint8_t>(m_out.begin() + 1, m_out.end());
}

} // namespace Parvix::testenc
