/*
 * Fills a streamed image's packet database from the server's schema reply instead of from a file.
 * loadDatabase takes the stored reply once and reads it under the container's critical section.
 * readSchemaReply walks its messages, handing packet replies to takePacket and foreign headers to
 * takeForeignHeader. Both go through addPacket. Foreign header messages stay in m_foreignHeaders
 * so that findForeignHeader can give out their payloads by image id.
 */
#include "wavix/net/WX3NetSimpleContainer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PacketDB.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

namespace Parvix {

WX3NetSimpleContainer::WX3NetSimpleContainer(PXIOStreamInf& schemaReply)
    : m_schemaReply(&schemaReply) {}

WX3NetSimpleContainer::~WX3NetSimpleContainer() = default;

PXIOStreamInf* WX3NetSimpleContainer::findForeignHeader(std::uint32_t imageId) const {
    // A linear search: when two messages share an id, the first one kept wins.
    for (const auto& message : m_foreignHeaders)
        if (message->id() == imageId)
            return message->payload();
    return nullptr;
}

int WX3NetSimpleContainer::loadDatabase() {
    if (m_schemaReply == nullptr)
        return Status::WX3BadState;
    PXIOStreamInf& reply = *m_schemaReply;
    // The pointer is cleared before reading, so any second load answers WX3BadState, even after a
    // failed first one.
    m_schemaReply = nullptr;
    PXCriticalSectionLock lock(section());
    return readSchemaReply(reply);
}

int WX3NetSimpleContainer::readSchemaReply(PXIOStreamInf& reply) {
    WX3MessageReader reader(reply);
    if (const int status = reader.readStreamHead())
        return status;
    // An error message beside the images' records is passed over; in place of them, it is the
    // server's answer.
    bool refused = false;
    bool described = false;
    // Each pass handles the message whose header was read last, then reads the next header. Any
    // error stops the whole reply at once.
    while (reader.bytesLeft() > 0) {
        int status = Status::Ok;
        switch (reader.header().type) {
        case kWX3MessageVersionReply: {
            WX3VersionReplyMessage message;
            if ((status = reader.readMessage(message)) != Status::Ok)
                break;
            // An unsupported version ends the read at once, so no packet after it enters the
            // database.
            if (!isSupportedWX3Version(message.record()))
                return Status::WX3Unsupported;
            database().setVersionRecord(message.record());
            break;
        }
        case kWX3MessagePacketReply:
            status = takePacket(reader);
            // An error message after this still counts as answered, because an image was
            // described.
            described = true;
            break;
        case kWX3MessageForeignHeader:
            status = takeForeignHeader(reader);
            described = true;
            break;
        case kWX3MessageError:
            refused = true;
            status = reader.skipMessage();
            break;
        default:
            status = reader.skipMessage();
            break;
        }
        if (status != Status::Ok)
            return status;
        if ((status = reader.readHeader()) != Status::Ok)
            return status;
    }
    // Example: a reply holding only an error message gives WX3ServerError. An error message plus
    // one packet reply gives Ok.
    return refused && !described ? Status::WX3ServerError : Status::Ok;
}

int WX3NetSimpleContainer::takePacket(WX3MessageReader& reader) {
    WX3PacketReplyMessage message;
    if (const int status = reader.readMessage(message))
        return status;
    const WX3PacketType& header = message.header();
    const std::uint8_t type = header.type();
    // Packets of other types are read and dropped without error.
    if (type != WX3PacketHeader && type != WX3PacketMetadata && type != WX3PacketSecurity)
        return Status::Ok;
    std::unique_ptr<WX3Packet> packet;
    // A thrown failure or a null packet are both reported as WX3NoMemory.
    if (statusOfVoid([&] { packet = database().createPacket(header); }) != Status::Ok || !packet)
        return Status::WX3NoMemory;
    if (message.payload() == nullptr)
        return Status::WX3ShortRead;
    if (const int status = packet->readPayload(*message.payload(), message.payloadSize()))
        return status;
    if (const int status = addPacket(std::move(packet)))
        return status;
    // Only header packets get the companion planeset, keyed by the same image id.
    if (type != WX3PacketHeader)
        return Status::Ok;
    std::unique_ptr<WX3Packet> planeset;
    if (statusOfVoid([&] {
            planeset = database().createPacket(
                WX3PacketType(WX3PacketPlaneset, WX3Any, WX3Any, header.imageId(), 0, 0));
        }) != Status::Ok ||
        !planeset)
        return Status::WX3NoMemory;
    // The cast relies on the database making a planeset packet for a planeset type.
    static_cast<WX3PlanesetPacket&>(*planeset).setPlaneData(kOrderingSubband, kLayoutDataFirst);
    return addPacket(std::move(planeset));
}

int WX3NetSimpleContainer::takeForeignHeader(WX3MessageReader& reader) {
    std::unique_ptr<WX3ForeignHeaderMessage> message;
    if (statusOfVoid([&] { message = std::make_unique<WX3ForeignHeaderMessage>(); }) != Status::Ok)
        return Status::WX3NoMemory;
    if (const int status = reader.readMessage(*message))
        return status;
    std::unique_ptr<WX3Packet> packet;
    if (statusOfVoid([&] {
            packet =
                database().createPacket(WX3PacketType(WX3PacketWX2, 0, 0, message->id(), 0, 0));
            // The message is kept after the packet is created, so a failed creation leaves nothing
            // behind in m_foreignHeaders.
            m_foreignHeaders.push_back(std::move(message));
        }) != Status::Ok ||
        !packet)
        return Status::WX3NoMemory;
    return addPacket(std::move(packet));
}

int WX3NetSimpleContainer::addPacket(std::unique_ptr<WX3Packet> packet) {
    DBObjectProxy* added = nullptr;
    if (statusOfVoid([&] { added = database().addObject(std::move(packet)); }) != Status::Ok)
        return Status::WX3NoMemory;
    // A null proxy from the database also counts as out of memory.
    return added != nullptr ? int(Status::Ok) : Status::WX3NoMemory;
}

} // namespace Parvix
