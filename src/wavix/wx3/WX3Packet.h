#pragma once

#include "wavix/wx3/DBObject.h"
#include "wavix/wx3/WX3PacketType.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// A loaded container packet.
class WX3Packet : public DBObject {
public:
    using DBObject::DBObject;
    const WX3PacketType& packetType() const { return static_cast<const WX3PacketType&>(type()); }

protected:
    // Same class and packet type number.
    bool sameKind(const DBObject& other) const;
};

// Type 0 and any payload kept as bytes.
class WX3UnknownPacket : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// One metadata item: a u32 length and that many bytes.
class WX3MetadataPacket : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    WX3MetadataPacket(const WX3PacketType& type, std::vector<std::uint8_t> bytes)
        : WX3Packet(type), m_bytes(std::move(bytes)) {}
    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_payloadOffset = 0;
    std::uint64_t m_payloadLength = 0;
    bool m_wasRead = false;
};

// The head of an image's plane data; the plane records themselves are read by the plane store.
class WX3PlanesetPacket : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    // Plane data is written through an indirect object instead: 2014.
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    [[nodiscard]] int writePlaneData(PXIOStreamInf& stream);
    bool equals(const DBObject& other) const override;
    std::uint8_t orderingKind() const { return m_orderingKind; }
    std::uint8_t layout() const { return m_layout; }
    // For a planeset whose records live elsewhere (a streamed image's client store).
    void setPlaneData(std::uint8_t orderingKind, std::uint8_t layout) {
        m_orderingKind = orderingKind;
        m_layout = layout;
    }
    std::uint64_t recordCount() const { return m_recordCount; }
    std::uint64_t planeDataOffset() const { return m_planeDataOffset; }
    // Stream positions of the payload's first byte and of the byte after it; a length that runs
    // to the end of the stream ends at the largest position.
    std::uint64_t payloadStart() const { return m_planeDataOffset - 10; }
    std::uint64_t payloadEnd() const { return m_payloadEnd; }

private:
    std::uint8_t m_orderingKind = 0;
    std::uint8_t m_layout = 5;
    std::uint64_t m_recordCount = 0;
    std::uint64_t m_planeDataOffset = 0;
    std::uint64_t m_payloadEnd = 0;
};

// An embedded WX2 file: only its byte range in the container stream.
class WX3WX2Packet : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;
    std::uint64_t payloadStart() const { return m_start; }
    std::uint64_t payloadEnd() const { return m_end; }

private:
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
};

} // namespace Parvix
