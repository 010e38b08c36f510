// Decodes one subblock of hostile plane records: geometry, region and flags from the first bytes,
// then records whose lengths and bytes are arbitrary. Every record lies in a heap block of its
// exact size, so a read outside a record is seen; decoding must neither crash nor overflow, and
// writes nothing outside the subblock's area nor, beyond its region, anything but zeros.
#include "FuzzStreams.h"
#include "wavix/wx3/WX3BitplaneDecoder.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Parvix;

namespace {

using fuzzing::require;

constexpr std::int32_t kSentinel = 0x5A5A5A5A;
constexpr std::size_t kOffset = 2;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint32_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    std::uint32_t u16() { return (byte() << 8) | byte(); }
    std::uint32_t u32() { return (u16() << 16) | u16(); }
    std::unique_ptr<std::uint8_t[]> take(std::size_t& length) {
        length = std::min(length, m_size - m_position);
        auto bytes = std::make_unique<std::uint8_t[]>(length);
        if (length > 0)
            std::memcpy(bytes.get(), m_data + m_position, length);
        m_position += length;
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

void range(std::uint32_t a, std::uint32_t b, std::uint32_t extent, std::int32_t& first,
           std::int32_t& last) {
    first = std::int32_t(a % extent);
    last = std::int32_t(b % extent);
    if (last < first) {
        first = 1;
        last = 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser sees the bytes as read back through an over-long sub-stream.
    const std::vector<std::uint8_t> windowed = fuzzing::bytesThroughOverlongWindow(data, size);
    data = windowed.data();
    Input in(data, size);
    WX3SubblockGeometry g;
    g.width = in.byte() % 64 + 1;
    g.height = in.byte() % 64 + 1;
    g.subband = std::uint8_t(in.byte() % 5);
    const std::uint32_t x0 = in.byte();
    const std::uint32_t x1 = in.byte();
    const std::uint32_t y0 = in.byte();
    const std::uint32_t y1 = in.byte();
    range(x0, x1, g.width, g.x0, g.x1);
    range(y0, y1, g.height, g.y0, g.y1);
    const std::uint32_t flags = in.byte();
    const bool midpoint = (flags & 1) != 0;
    g.bandCount = (flags & 2) != 0 ? 2 : 1;

    std::vector<WX3PlaneRecord> records(std::size_t(g.bandCount) * 32);
    std::uint32_t present[2] = {};
    std::uint32_t raw[2] = {};
    for (std::uint16_t band = 0; band < g.bandCount; ++band) {
        present[band] = in.u32();
        raw[band] = in.u32();
    }
    for (std::uint16_t band = 0; band < g.bandCount; ++band)
        for (unsigned j = 0; j < 32; ++j) {
            if ((present[band] & (1u << j)) == 0)
                continue;
            std::size_t length = in.u16();
            auto bytes = in.take(length);
            WX3PlaneRecord& record = records[std::size_t(band) * 32 + j];
            record.set(std::move(bytes), std::uint32_t(length), 0, (raw[band] & (1u << j)) != 0);
            // A present record without bytes: the decoder must not read at all.
            record.flags |= WX3PlaneRecord::kPresent;
        }

    const std::size_t stride = g.width + 3;
    std::vector<std::vector<std::int32_t>> buffers(
        g.bandCount, std::vector<std::int32_t>(kOffset + stride * g.height, kSentinel));
    std::int32_t* outputs[2] = {buffers[0].data(), g.bandCount > 1 ? buffers[1].data() : nullptr};
    WX3BitplaneDecoder decoder;
    decoder.init(g);
    decodeWX3Subblock(decoder, records.data(), outputs, kOffset, stride, midpoint);
    decoder.release();

    for (const auto& buffer : buffers) {
        for (std::size_t i = 0; i < kOffset; ++i)
            require(buffer[i] == kSentinel);
        for (std::uint32_t y = 0; y < g.height; ++y)
            for (std::uint32_t x = 0; x < stride; ++x) {
                const std::int32_t value = buffer[kOffset + y * stride + x];
                if (x >= g.width)
                    require(value == kSentinel);
                else if (std::int32_t(x) < g.x0 || std::int32_t(x) > g.x1 ||
                         std::int32_t(y) < g.y0 || std::int32_t(y) > g.y1)
                    require(value == 0);
            }
    }
    return 0;
}
