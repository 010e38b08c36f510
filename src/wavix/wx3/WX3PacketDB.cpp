#include "wavix/wx3/WX3PacketDB.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3ContentsPacket.h"
#include "wavix/wx3/WX3HeaderPacket.h"
#include "wavix/wx3/WX3Packet.h"

#include <algorithm>

namespace Parvix {

int WX3PacketDB::read(PXIOStreamInf& stream) {
    if (const int status = readWX3VersionRecord(stream, m_version))
        return status;
    return readObjects(stream, DBLengthToEnd);
}

int WX3PacketDB::write(PXIOStreamInf& stream) {
    // A contents table read from a file describes that file's headers; the write must describe
    // its own, so the table is loaded, emptied and takes the copies of this write.
    for (DBObjectProxy& proxy : proxies()) {
        if (!isDeferred(WX3PacketType(proxy.typeFields())))
            continue;
        DBObject* object = nullptr;
        if (const int status = proxy.object(object))
            return status;
        auto* contents = dynamic_cast<WX3ContentsPacket*>(object);
        if (!contents)
            return Status::WX3BadState;
        if (const int status = contents->resetTable())
            return status;
    }
    if (const int status = writeWX3VersionRecord(stream, m_version))
        return status;
    return DB::writeAll(stream);
}

std::unique_ptr<DBObjectType> WX3PacketDB::newType() const {
    return std::make_unique<WX3PacketType>(0, WX3Any, WX3Any, WX3Any, 255, 255);
}

std::unique_ptr<DBObject> WX3PacketDB::newObject(const DBObjectType& type) {
    const auto* packetType = dynamic_cast<const WX3PacketType*>(&type);
    if (!packetType)
        return nullptr;
    return createPacket(*packetType);
}

std::unique_ptr<WX3Packet> WX3PacketDB::createPacket(const WX3PacketType& type) {
    return throwingNoMemory([&]() -> std::unique_ptr<WX3Packet> {
        switch (type.type()) {
        case WX3PacketUnknown:
            return std::make_unique<WX3UnknownPacket>(type);
        case WX3PacketHeader:
            return std::make_unique<WX3HeaderPacket>(type);
        case WX3PacketMetadata:
            return std::make_unique<WX3MetadataPacket>(type);
        case WX3PacketPlaneset:
            return std::make_unique<WX3PlanesetPacket>(type);
        case WX3PacketContents:
            return std::make_unique<WX3ContentsPacket>(type, *this);
        case WX3PacketWX2:
            return std::make_unique<WX3WX2Packet>(type);
        case WX3PacketSecurity:
            return std::make_unique<WX3SecurityPacket>(type);
        default:
            return nullptr;
        }
    });
}

bool WX3PacketDB::isDeferred(const DBObjectType& type) const {
    const auto* packetType = dynamic_cast<const WX3PacketType*>(&type);
    return packetType && packetType->type() == WX3PacketContents && packetType->version1() == 1;
}

bool WX3PacketDB::holdsNothing(const DBObjectType& type, std::uint64_t payloadLength) const {
    const auto* packetType = dynamic_cast<const WX3PacketType*>(&type);
    if (!packetType)
        return false;
    // However its header is spelt: an empty payload, or one of a type no reader asks for (type 0
    // is raw bytes nobody looks up, and the types without a class cannot even be loaded). Zero
    // filling reads as a run of empty packets of type 0, and so may any other padding.
    switch (packetType->type()) {
    case WX3PacketHeader:
    case WX3PacketMetadata:
    case WX3PacketPlaneset:
    case WX3PacketSecurity:
    case WX3PacketContents:
    case WX3PacketWX2:
        return payloadLength == 0;
    default:
        return true;
    }
}

bool WX3PacketDB::isFilling(std::span<const std::uint8_t> bytes) const {
    // Zero filling whose length is no multiple of an empty packet's three bytes.
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

int WX3PacketDB::findPacket(const WX3PacketType& pattern, WX3Packet*& packet) {
    packet = nullptr;
    DBObjectProxy* proxy = findOne(pattern);
    if (!proxy)
        return Status::Ok;
    DBObject* object = nullptr;
    if (const int status = proxy->object(object))
        return status;
    packet = dynamic_cast<WX3Packet*>(object);
    return Status::Ok;
}

} // namespace Parvix
