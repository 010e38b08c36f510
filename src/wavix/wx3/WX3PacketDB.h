#pragma once

#include "wavix/wx3/DB.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3VersionRecord.h"

namespace Parvix {

class WX3Packet;

// The packet index of a container: version record, then packets to the end of the stream.
class WX3PacketDB : public DB {
public:
    [[nodiscard]] int init() { return 0; }
    // Version record, then every packet header.
    [[nodiscard]] int read(PXIOStreamInf& stream);
    // Version record, then every packet; a version-1 contents table is rebuilt from the headers
    // this write produces.
    [[nodiscard]] int write(PXIOStreamInf& stream);
    [[nodiscard]] int readAll(PXIOStreamInf& stream) override { return read(stream); }
    [[nodiscard]] int writeAll(PXIOStreamInf& stream) override { return write(stream); }

    std::unique_ptr<DBObjectType> newType() const override;
    std::unique_ptr<DBObject> newObject(const DBObjectType& type) override;
    bool isDeferred(const DBObjectType& type) const override;
    // An empty packet, whatever the spelling of its header, and a packet of a type no reader
    // asks for: what zero filling and other padding read as.
    bool holdsNothing(const DBObjectType& type, std::uint64_t payloadLength) const override;
    // Zero bytes.
    bool isFilling(std::span<const std::uint8_t> bytes) const override;
    // Null for a type without a class.
    std::unique_ptr<WX3Packet> createPacket(const WX3PacketType& type);

    // The only packet matching the pattern, loaded; 0 and null when none or several match.
    [[nodiscard]] int findPacket(const WX3PacketType& pattern, WX3Packet*& packet);

    const WX3VersionRecord& versionRecord() const { return m_version; }
    void setVersionRecord(const WX3VersionRecord& version) { m_version = version; }

private:
    WX3VersionRecord m_version;
};

} // namespace Parvix
