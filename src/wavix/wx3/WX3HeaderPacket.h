#pragma once

#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Packet.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Header flag bits.
inline constexpr std::uint64_t WX3HeaderNew = 1ull << 1;
inline constexpr std::uint64_t WX3HeaderDistortion = 1ull << 2;
inline constexpr std::uint64_t WX3HeaderLocked = 1ull << 3;
inline constexpr std::uint64_t WX3HeaderKeyWidth2 = 1ull << 4;
inline constexpr std::uint64_t WX3HeaderKeyWidth1 = 1ull << 5;
inline constexpr std::uint64_t WX3HeaderCropped = 1ull << 15;
inline constexpr std::uint64_t WX3HeaderUnstorable = 1ull << 17;
inline constexpr std::uint64_t WX3HeaderPerBand = 1ull << 18;

// The packet that describes one image: a flag word and its image info record.
class WX3HeaderPacket : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    WX3HeaderPacket(const WX3HeaderPacket& other);

    // Type 1 for the record's image, version bytes 0 and (1 with per-band ranges, else 0).
    static WX3PacketType headerPacketTypeFor(const WX3ImageInfo& info);

    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;

    void setImageInfo(std::unique_ptr<WX3ImageInfo> info) { m_info = std::move(info); }
    // Null until a record was set or read successfully.
    const WX3ImageInfo* imageInfo() const { return m_info.get(); }
    std::uint64_t flags() const { return m_flags; }
    void setFlags(std::uint64_t flags) { m_flags = flags; }
    // Sets the bits that follow from the record; the others are kept.
    void updateFlags();

private:
    std::uint64_t m_flags = WX3HeaderNew;
    std::unique_ptr<WX3ImageInfo> m_info;
};

} // namespace Parvix
