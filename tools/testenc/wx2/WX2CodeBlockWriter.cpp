#include "testenc/wx2/WX2CodeBlockWriter.h"

#include <cstdlib>
#include <stdexcept>

namespace Parvix::testenc {

std::vector<WX2Code> wx2CanonicalCodes(std::span<const std::uint8_t, 16> counts) {
    std::vector<WX2Code> codes;
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            codes.push_back({code++, length});
        }
        code <<= 1;
    }
    return codes;
}

void WX2BitWriter::put(std::uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((bits >> i) & 1u);
        if (++m_count == 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(m_acc));
            if (m_acc == 0xFF) {
                m_bytes.push_back(0x00);
            }
            m_acc = 0;
            m_count = 0;
        }
    }
}

std::vector<std::uint8_t> WX2BitWriter::finish() {
    while (m_count != 0) {
        put(1, 1);
    }
    return std::move(m_bytes);
}

WX2FullTable::WX2FullTable() {
    counts[7] = 255;
    counts[8] = 1;
    for (int v = 0; v < 256; ++v) {
        values.push_back(static_cast<std::uint8_t>(v));
    }
}

namespace {

void putSymbol(WX2BitWriter& out, int symbol) {
    if (symbol < 255) {
        out.put(static_cast<std::uint32_t>(symbol), 8);
    } else {
        out.put(0x1FE, 9);
    }
}

void putRun(WX2BitWriter& out, std::uint32_t run) {
    while (run > 0) {
        if (run <= 100) {
            putSymbol(out, static_cast<int>(run));
            return;
        }
        if (run <= 255) {
            putSymbol(out, 105);
            out.put(run, 8);
            return;
        }
        const std::uint32_t part = run > 0xFFFF ? 0xFFFF : run;
        putSymbol(out, 106);
        out.put(part, 16);
        run -= part;
    }
}

void putValue(WX2BitWriter& out, std::int32_t v) {
    if (v >= -73 && v <= 75) {
        putSymbol(out, v + 180);
    } else if (v > 0 && v <= 255) {
        putSymbol(out, 101);
        out.put(static_cast<std::uint32_t>(v), 8);
    } else if (v < 0 && v >= -255) {
        putSymbol(out, 102);
        out.put(static_cast<std::uint32_t>(-v), 8);
    } else if (v >= -32768 && v <= 32767) {
        putSymbol(out, 103);
        out.put(static_cast<std::uint16_t>(v), 16);
    } else {
        throw std::out_of_range("coefficient beyond 16 bits");
    }
}

} // namespace

std::vector<std::uint8_t> wx2EncodeCodeBlock(std::span<const std::int32_t> coefficients,
                                             std::array<std::uint8_t, 2> next) {
    WX2BitWriter out;
    std::uint32_t run = 0;
    bool any = false;
    for (std::int32_t v : coefficients) {
        if (v == 0) {
            ++run;
            continue;
        }
        putRun(out, run);
        run = 0;
        putValue(out, v);
        any = true;
    }
    std::vector<std::uint8_t> bytes{0xFF, 0xA3};
    if (any) {
        // Trailing zeros need no symbols: the decoder stops at the last requested coefficient,
        // but a caller asking for every row still needs the run to reach the end.
        putRun(out, run);
        const std::vector<std::uint8_t> body = out.finish();
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
}

} // namespace Parvix::testenc
