#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Parvix::formats_test {

inline void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// A box with a 4-byte length and the given type around the contents.
inline std::vector<std::uint8_t> jp2Box(const char* type,
                                        const std::vector<std::uint8_t>& contents) {
    std::vector<std::uint8_t> out;
    putBigEndian32(out, std::uint32_t(contents.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A JP2 file written by hand around a codestream: signature, file type, a header with the image
// header, an enumerated colour space and, when given, a channel definition of (channel, type,
// association) triples and further boxes, then the codestream box.
inline std::vector<std::uint8_t> wrapInJp2(const std::vector<std::uint8_t>& codestream,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint16_t components, std::uint32_t colourSpace,
                                           const std::vector<std::array<unsigned, 3>>& channels,
                                           bool withCodestream = true,
                                           const std::vector<std::uint8_t>& moreBoxes = {}) {
    using Bytes = std::vector<std::uint8_t>;
    const auto put32 = putBigEndian32;
    const auto put16 = [](Bytes& out, unsigned v) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    const auto box = jp2Box;
    Bytes ihdr;
    put32(ihdr, height);
    put32(ihdr, width);
    put16(ihdr, components);
    ihdr.insert(ihdr.end(), {7, 7, 0, 0});
    Bytes colr = {1, 0, 0};
    put32(colr, colourSpace);
    Bytes header = box("ihdr", ihdr);
    const Bytes colrBox = box("colr", colr);
    header.insert(header.end(), colrBox.begin(), colrBox.end());
    if (!channels.empty()) {
        Bytes cdef;
        put16(cdef, unsigned(channels.size()));
        for (const auto& c : channels)
            for (const unsigned v : c)
                put16(cdef, v);
        const Bytes cdefBox = box("cdef", cdef);
        header.insert(header.end(), cdefBox.begin(), cdefBox.end());
    }
    header.insert(header.end(), moreBoxes.begin(), moreBoxes.end());
    Bytes file = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    for (const Bytes& part :
         {box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), box("jp2h", header)})
        file.insert(file.end(), part.begin(), part.end());
    if (withCodestream) {
        const Bytes jp2c = box("jp2c", codestream);
        file.insert(file.end(), jp2c.begin(), jp2c.end());
    }
    return file;
}

} // namespace Parvix::formats_test
