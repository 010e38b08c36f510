#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Writes WX3/WX4 containers byte by byte for tests and fuzz seeds. It shares no code with the
// decoder, so that a misreading of the format on one side shows up as a failure on the other.
// Everything is deterministic: the same calls give the same bytes.
namespace Parvix::testenc {

using Bytes = std::vector<std::uint8_t>;

// A packet header. Widths of -1 are the canonical ones (the smallest that holds the value, an
// 8-byte length), the ones a rewrite produces; others write the field with that many bytes.
struct PacketHeader {
    std::uint8_t type = 0;
    std::uint32_t keyA = 0;
    std::uint32_t keyB = 0;
    std::uint32_t imageId = 0;
    std::uint8_t version1 = 0;
    std::uint8_t version2 = 0;
    std::uint32_t reserved = 0;
    int keyAWidth = -1;  // 0, 1, 2 or 4
    int keyBWidth = -1;  // 0, 1, 2 or 4
    int lengthWidth = 8; // 1, 2, 4 or 8
    bool imageIdAlways = false;
    bool reservedAlways = false;
    bool versionAlways = false;
    // Ored into byte 0: bits 4, 5 and 7 are forbidden.
    std::uint8_t forbiddenBits = 0;
    // Written in place of the payload's true length (damaged files).
    std::optional<std::uint64_t> lengthField;
};

// A canonical header of that type, first version byte and image id.
PacketHeader typed(std::uint8_t type, std::uint8_t version1 = 0, std::uint32_t imageId = 0);
Bytes encodeHeader(const PacketHeader& header, std::uint64_t payloadLength);
std::uint64_t headerSize(const PacketHeader& header);

// The image info record of a header packet.
struct ImageRecord {
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    std::uint8_t levels = 2;
    std::uint16_t bands = 1;
    std::uint8_t planes = 1;
    std::uint16_t subblock = 32;
    std::uint8_t sampleCode = 5;
    std::int32_t rangeMin = 0;
    std::int32_t rangeMax = 255;
    std::uint8_t colourCode = 1;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 254;
    std::uint32_t p5 = 0;
    std::uint8_t p3 = 0;
    std::uint8_t p4 = 0;
    bool distortion = false;
    bool locked = false;
    std::uint8_t keyIndexWidth = 0; // written only with locked
    // x0, y0, x1, y1 and the level shift.
    std::optional<std::array<std::uint32_t, 4>> crop;
    std::uint8_t levelShift = 0;
    std::vector<std::pair<float, float>> perBand;
    // Ored into the flags word (bits 7 and 16 are accepted, the others refused).
    std::uint64_t extraFlags = 0;
};

// The header packet payload. Version 0 (neither version byte set) stores the sample format as
// its significant bits.
Bytes headerPayload(const ImageRecord& record, bool versioned);
// The header packet type canonical for the record: version bytes 0 and (1 with per-band pairs).
PacketHeader headerPacketHeader(std::uint32_t imageId, const ImageRecord& record);

// One pixel of an image-info header: type 5 to 8 and its values.
struct InfoPixel {
    std::uint8_t type = 5;
    std::vector<std::uint16_t> values;
};

// The image-info header (metadata kind 3).
struct InfoHeader {
    std::optional<std::array<double, 6>> geo;
    std::optional<std::uint32_t> extra;
    std::optional<InfoPixel> noData;
    std::optional<InfoPixel> background;
    std::uint8_t extraFlags = 0;
};
Bytes infoHeaderBytes(const InfoHeader& header);

// A whole container: version record and packets in order.
class ContainerWriter {
public:
    explicit ContainerWriter(std::array<std::uint8_t, 4> version = {3, 4, 0, 97});

    ContainerWriter& packet(const PacketHeader& header, Bytes payload);
    ContainerWriter& image(std::uint32_t imageId, const ImageRecord& record);
    ContainerWriter& imageWithHeader(const PacketHeader& header, const ImageRecord& record);
    // Metadata kind, number and image id: u32 length, then the bytes.
    ContainerWriter& metadata(std::uint32_t kind, std::uint32_t number, std::uint32_t imageId,
                              const Bytes& data);
    ContainerWriter& unknown(std::uint8_t type, const Bytes& payload);
    ContainerWriter& wx2(std::uint32_t imageId, const Bytes& wx2File);
    ContainerWriter& planeset(std::uint32_t imageId, std::uint8_t ordering, std::uint8_t layout,
                              std::uint64_t records, const Bytes& planeData);
    ContainerWriter& contentsV0(std::uint32_t imageId);
    // A version-1 contents packet: the image id and the headers of the first `covered` packets
    // of the container (every packet when not given), its own included.
    ContainerWriter& contentsV1(std::uint32_t imageId, std::optional<std::size_t> covered = {});
    // The same with a header of the caller's widths (its type and version are set here).
    ContainerWriter& contentsV1(std::uint32_t imageId, std::optional<std::size_t> covered,
                                PacketHeader header);
    // A version-1 contents packet with a table of the caller's bytes (damaged tables).
    ContainerWriter& contentsRaw(std::uint32_t imageId, const Bytes& table);

    Bytes bytes() const;

private:
    struct Item {
        PacketHeader header;
        Bytes payload;
        bool table = false;
        std::optional<std::size_t> covered;
    };
    std::array<std::uint8_t, 4> m_version;
    std::vector<Item> m_items;
};

} // namespace Parvix::testenc
