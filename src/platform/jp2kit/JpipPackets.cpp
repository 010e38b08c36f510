/*
 * Measures the packets of one precinct's data-bin by decoding just enough of each packet header to
 * learn its body length. HeaderBits supplies the header's bits with the 0xFF bit-stuffing removed,
 * TagTree answers the inclusion and zero bit-plane questions, and readHeader adds up each
 * contributing code-block's length. PrecinctPackets keeps the tag trees, inclusion flags and
 * Lblock values from one call to the next, so next must be called once per layer, in order, each
 * call starting where the previous packet ended. completePackets uses it to copy the whole packets
 * at the front of a data-bin, without their SOP segments.
 */
#include "platform/jp2kit/JpipLayout_internal.h"

#include <climits>
#include <cstdint>

namespace Parvix::jp2kit {
namespace {

// The data ends before what is being read.
struct CutShort {};
// What is being read cannot be a packet.
struct NotAPacket {};

// Bits of a packet header: a byte after 0xFF gives only its 7 low bits.
class HeaderBits {
public:
    HeaderBits(std::span<const std::uint8_t> data, std::size_t at) : m_data(data), m_at(at) {}
    int bit() {
        if (m_left == 0) {
            if (m_at >= m_data.size())
                throw CutShort();
            // A new byte is taken once the current one is used up; a byte that follows 0xFF yields
            // only its 7 low bits, so its top bit is skipped.
            m_left = m_afterFF ? 7 : 8;
            m_byte = m_data[m_at++];
            m_afterFF = m_byte == 0xFF;
        }
        --m_left;
        return (m_byte >> m_left) & 1;
    }
    // Most significant bit first: bits(3) on 1, 0, 1 gives 5.
    std::uint64_t bits(int n) {
        std::uint64_t v = 0;
        while (n-- > 0)
            v = v << 1 | std::uint64_t(bit());
        return v;
    }
    // The byte after the header: one more when its last byte was 0xFF.
    std::size_t end() {
        // A header that ends on 0xFF is followed by a stuffed byte, which belongs to the header
        // and is skipped.
        if (m_afterFF) {
            if (m_at >= m_data.size())
                throw CutShort();
            ++m_at;
            m_afterFF = false;
        }
        m_left = 0;
        return m_at;
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at;
    std::uint8_t m_byte = 0;
    int m_left = 0;
    bool m_afterFF = false;
};

// A tag tree over a grid of leaves; each node keeps its lower bound and, once read, its value.
class TagTree {
public:
    // Levels are built from the leaves up, halving each side and rounding up until one root
    // remains; all levels share one array, each starting at its `first` index, so a 3 x 2 grid
    // gives levels of 6, 2 and 1 nodes at 0, 6 and 8.
    TagTree(std::int64_t across, std::int64_t down) {
        std::int64_t w = across;
        std::int64_t h = down;
        for (;;) {
            m_levels.push_back({w, h, m_nodes});
            m_nodes += std::size_t(w * h);
            if (w <= 1 && h <= 1)
                break;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        m_low.assign(m_nodes, 0);
        // INT_MAX marks a value not yet read.
        m_value.assign(m_nodes, INT_MAX);
    }
    // Reads until the leaf's value is known to be below the threshold or not; true when below.
    bool decode(HeaderBits& bits, std::int64_t x, std::int64_t y, int threshold) {
        // Collects the node indices from the leaf up to the root, then walks them root first.
        std::vector<std::size_t> path;
        for (const Level& level : m_levels) {
            path.push_back(level.first + std::size_t(y * level.across + x));
            x /= 2;
            y /= 2;
        }
        int low = 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const std::size_t n = *it;
            // A child's lower bound is never below its parent's: the larger of the two carries on
            // down.
            if (low > m_low[n])
                m_low[n] = low;
            else
                low = m_low[n];
            // Each 0 bit raises the bound by one and a 1 bit fixes the value at the bound; reading
            // stops at the threshold, so a later call with a higher threshold goes on from the
            // stored bound.
            while (low < threshold && low < m_value[n]) {
                if (bits.bit() != 0)
                    m_value[n] = low;
                else
                    ++low;
            }
            m_low[n] = low;
        }
        return m_value[path.front()] < threshold;
    }

private:
    struct Level {
        std::int64_t across;
        std::int64_t down;
        std::size_t first;
    };
    std::vector<Level> m_levels;
    std::size_t m_nodes = 0;
    std::vector<int> m_low;
    std::vector<int> m_value;
};

// The pass-count code: 0 is 1, 10 is 2, 11 then two bits below 3 is 3 to 5, then five bits below
// 31 is 6 to 36, and otherwise seven more bits give 37 to 164; bits 1, 1, 0, 1 give 3 + 1 = 4.
int passCount(HeaderBits& bits) {
    if (bits.bit() == 0)
        return 1;
    if (bits.bit() == 0)
        return 2;
    const std::uint64_t two = bits.bits(2);
    if (two < 3)
        return 3 + int(two);
    const std::uint64_t five = bits.bits(5);
    if (five < 31)
        return 6 + int(five);
    return 37 + int(bits.bits(7));
}

int floorLog2(int v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Reads one packet header for the layer; the body's length.
template <class Bands>
std::uint64_t readHeader(HeaderBits& bits, Bands& bands, int layer) {
    // A leading 0 bit marks an empty packet, to which no code-block contributes.
    if (bits.bit() == 0)
        return 0;
    std::uint64_t body = 0;
    for (auto& band : bands) {
        for (std::int64_t y = 0; y < band.down; ++y) {
            for (std::int64_t x = 0; x < band.across; ++x) {
                const std::size_t i = std::size_t(y * band.across + x);
                bool in = false;
                // A block not yet in any packet is tested against the inclusion tree with
                // threshold layer + 1; once it is in, each later packet says with one bit whether
                // it contributes.
                if (!band.included[i]) {
                    in = band.inclusion.decode(bits, x, y, layer + 1);
                    if (in) {
                        // The missing bit-planes, read to their end: a real value is small.
                        int planes = 1;
                        while (!band.zeroPlanes.decode(bits, x, y, planes))
                            if (++planes > 74)
                                throw NotAPacket();
                        band.included[i] = true;
                    }
                } else {
                    in = bits.bit() != 0;
                }
                if (!in)
                    continue;
                // Lblock starts at 3 and each 1 bit adds one for good; the length field then has
                // Lblock + floor(log2(passes)) bits, so 4 passes with Lblock 3 read 5 bits.
                const int passes = passCount(bits);
                while (bits.bit() != 0)
                    if (++band.lblock[i] > 32)
                        throw NotAPacket();
                body += bits.bits(band.lblock[i] + floorLog2(passes));
            }
        }
    }
    return body;
}

} // namespace

struct PrecinctPackets::Band {
    std::int64_t across;
    std::int64_t down;
    TagTree inclusion;
    TagTree zeroPlanes;
    std::vector<bool> included;
    std::vector<int> lblock;
};

// Each pair gives one band's code-blocks across and down; every block starts out not included and
// with Lblock 3.
PrecinctPackets::PrecinctPackets(const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks) {
    for (const auto& [across, down] : blocks)
        m_bands.push_back({across, down, TagTree(across, down), TagTree(across, down),
                           std::vector<bool>(std::size_t(across * down), false),
                           std::vector<int>(std::size_t(across * down), 3)});
}

PrecinctPackets::~PrecinctPackets() = default;
PrecinctPackets::PrecinctPackets(PrecinctPackets&&) noexcept = default;

std::int64_t
PrecinctPackets::countBlocks(const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks) {
    std::int64_t total = 0;
    for (const auto& [across, down] : blocks) {
        // kMaxBlocks + 1 stands for too many; comparing against what is left of kMaxBlocks keeps
        // the running total from overflowing.
        if (across > kMaxBlocks || down > kMaxBlocks || across * down > kMaxBlocks - total)
            return kMaxBlocks + 1;
        total += across * down;
    }
    return total;
}

PrecinctPackets::Result PrecinctPackets::next(std::span<const std::uint8_t> data, std::size_t& at,
                                              bool eph) {
    try {
        std::size_t from = at;
        // An SOP marker segment, 0xFF91 and its 4 further bytes, may precede the header.
        if (from + 1 < data.size() && data[from] == 0xFF && data[from + 1] == 0x91)
            from += 6;
        HeaderBits bits(data, from);
        const std::uint64_t body = readHeader(bits, m_bands, m_layer);
        // `at` moves only on Read; on CutShort or NotAPacket it stays at the packet's start.
        std::size_t end = bits.end();
        // With EPH in use, 0xFF92 must follow the header.
        if (eph) {
            if (end + 2 > data.size())
                return Result::CutShort;
            if (data[end] != 0xFF || data[end + 1] != 0x92)
                return Result::NotAPacket;
            end += 2;
        }
        // The body must lie wholly within the data; subtracting rather than adding keeps the check
        // from overflowing.
        if (end > data.size() || body > data.size() - end)
            return Result::CutShort;
        at = end + std::size_t(body);
        ++m_layer;
        return Result::Read;
    } catch (const CutShort&) {
        return Result::CutShort;
    } catch (const NotAPacket&) {
        return Result::NotAPacket;
    }
}

int completePackets(std::span<const std::uint8_t> data,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& blocks, int layers,
                    bool eph, int blockStyle, std::vector<std::uint8_t>& out) {
    // Nothing is copied when the block style is not readable, the bin is empty, or the bands hold
    // too many blocks.
    if (!PrecinctPackets::readable(blockStyle) || data.empty() ||
        PrecinctPackets::countBlocks(blocks) > PrecinctPackets::kMaxBlocks)
        return 0;
    PrecinctPackets packets(blocks);
    std::size_t at = 0;
    int count = 0;
    // Stops after `layers` packets, at the end of the data, or at the first packet that is cut
    // short or cannot be a packet; the count returned is of the packets copied.
    for (; count < layers && at < data.size(); ++count) {
        // The packet goes without its SOP marker segment.
        if (at + 1 < data.size() && data[at] == 0xFF && data[at + 1] == 0x91)
            at += 6;
        const std::size_t start = at;
        if (packets.next(data, at, eph) != PrecinctPackets::Result::Read)
            break;
        out.insert(out.end(), data.begin() + std::ptrdiff_t(start),
                   data.begin() + std::ptrdiff_t(at));
    }
    return count;
}

} // namespace Parvix::jp2kit
