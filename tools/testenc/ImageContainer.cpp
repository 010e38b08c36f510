/*
 * Writes containers through ContainerWriter and builds classical metadata record streams.
 * writeContainer walks the images in vector order and writes each one's header, optional info and
 * classical metadata, a security packet when locked, and its planeset packet relabelled with that
 * image's id; embedded WX2 files come last.
 */
#include "testenc/ImageContainer.h"

#include <bit>

namespace Parvix::testenc {

namespace {

// Writes the low `bytes` bytes of value, most significant first.
void putBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

} // namespace

Bytes writeContainer(std::array<std::uint8_t, 4> version, const std::vector<ContainerImage>& images,
                     bool contents) {
    // No embedded WX2 files.
    return writeContainer(version, images, {}, contents);
}

Bytes writeContainer(std::array<std::uint8_t, 4> version, const std::vector<ContainerImage>& images,
                     const std::vector<Bytes>& embeddedWX2, bool contents) {
    ContainerWriter writer(version);
    if (contents)
        writer.contentsV1(1);
    std::uint32_t id = 0;
    for (const ContainerImage& item : images) {
        ++id;
        const EncodedImage& image = item.image;
        writer.image(id, image.record);
        if (item.info)
            writer.metadata(3, 0, id, infoHeaderBytes(*item.info));
        if (item.metadata)
            writer.metadata(1, 0, id, *item.metadata);
        if (image.lock)
            writer.packet(securityHeader(id, image.lock->oldLayout), securityPayload(*image.lock));
        // Copied so the encoded image keeps its own header; only the id changes.
        PacketHeader planeset = image.planesetHeader;
        planeset.imageId = id;
        // Image ids of one to four bytes all take the 4-byte field, so the size the payload's
        // offset counted stays right.
        writer.packet(planeset, image.planeset);
    }
    // Ids continue from the last image: with two images the embedded files get 3, 4, ...
    for (const Bytes& file : embeddedWX2)
        writer.wx2(++id, file);
    return writer.bytes();
}

Bytes classicalMetadata(const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::pair<std::string, std::vector<double>>>& numbers) {
    Bytes out = {0, 1, 0, 0};
    for (const auto& [name, text] : entries) {
        // Every record opens with four zero bytes and a NUL-terminated name, followed by a type
        // code, a value count and a shape word.
        putBigEndian(out, 0, 4);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        putBigEndian(out, 5, 4); // text
        putBigEndian(out, 1, 4); // one value
        putBigEndian(out, 0, 4); // a scalar
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    for (const auto& [name, values] : numbers) {
        putBigEndian(out, 0, 4);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        putBigEndian(out, 7, 4); // 64-bit float
        putBigEndian(out, values.size(), 4);
        // 0 marks a scalar; otherwise the shape word is 1 and the length follows again, so an
        // empty vector writes count 0 twice.
        putBigEndian(out, values.size() == 1 ? 0 : 1, 4);
        if (values.size() != 1)
            putBigEndian(out, values.size(), 4);
        // Each double's IEEE bits, big-endian.
        for (const double value : values)
            putBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
    }
    // Ends with four zero bytes and a lone NUL, which is the opening of a record whose name is
    // empty.
    putBigEndian(out, 0, 4);
    out.push_back(0);
    return out;
}

} // namespace Parvix::testenc
