/*
 * Reads and writes the contents packet: a big-endian image id and, from version 1 on, a table of
 * copied packet headers kept in a memory stream. Each packet registers its table as the database's
 * header copy stream when it is made or reset. On destruction it unregisters the table only while
 * the database still points at it. Writing version 1 takes two calls. The first reserves room
 * sized from the headers the database holds and answers WX3Deferred; the second writes the id and
 * the table gathered in the meantime.
 */
#include "wavix/wx3/WX3ContentsPacket.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/wx3/DB.h"
#include "wavix/wx3/WX3StreamBounds.h"

namespace Parvix {

namespace {

std::unique_ptr<PXIODynamicMemStream> newTable() {
    std::unique_ptr<PXIODynamicMemStream> table = newMemoryStream();
    // Throwing here keeps a constructor from making a packet with no table.
    if (!table)
        throw PXUtilException(Status::NoMemory);
    return table;
}

} // namespace

WX3ContentsPacket::WX3ContentsPacket(const WX3PacketType& type, DB& db)
    : WX3Packet(type), m_db(db), m_table(newTable()) {
    registerTable();
}

WX3ContentsPacket::WX3ContentsPacket(const WX3ContentsPacket& other)
    : WX3Packet(other), m_db(other.m_db), m_imageId(other.m_imageId), m_table(newTable()) {
    // A copy gets a fresh empty table, not the other packet's bytes or reservation, and from now
    // on it takes the header copies.
    registerTable();
}

WX3ContentsPacket::~WX3ContentsPacket() {
    // Only this packet's own table is withdrawn; a table that a newer packet registered is left in
    // place.
    if (m_db.headerCopyStreamIfSet() == m_table.get())
        m_db.setHeaderCopyStream(nullptr);
}

void WX3ContentsPacket::registerTable() {
    m_db.setHeaderCopyStream(m_table.get());
}

int WX3ContentsPacket::resetTable() {
    // The new stream is made first, so a failed allocation leaves the old table and its
    // registration as they were.
    std::unique_ptr<PXIODynamicMemStream> table = newMemoryStream();
    if (!table)
        return Status::WX3NoMemory;
    if (m_db.headerCopyStreamIfSet() == m_table.get())
        m_db.setHeaderCopyStream(nullptr);
    m_table = std::move(table);
    // A pending reservation belonged to the old table and is dropped with it.
    m_reserved.reset();
    registerTable();
    return Status::Ok;
}

std::unique_ptr<DBObject> WX3ContentsPacket::clone() const {
    return throwingNoMemory([&] { return std::make_unique<WX3ContentsPacket>(*this); });
}

int WX3ContentsPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    const std::uint8_t version = packetType().version1();
    if (version > 1)
        return Status::WX3Unsupported;
    std::uint64_t available = 0;
    if (const int status = boundedPayloadLength(stream, length, available))
        return status;
    // Version 0 must hold exactly the 4-byte id. Version 1 needs at least that, and the rest is
    // table.
    if (available < 4 || (version == 0 && available != 4))
        return Status::WX3ShortRead;
    if (!PXBigEndianStream(stream).readU32(m_imageId))
        return Status::WX3ShortRead;
    if (version == 0)
        return Status::Ok;
    // The bytes are appended at the table's current position, and the growth is checked against
    // what was asked: 100 available bytes must add exactly 96.
    const std::int64_t start = m_table->tell();
    if (start < 0)
        return Status::WX3ShortRead;
    if (const int status = copyStreamBytes(*m_table, stream, std::int64_t(available - 4)))
        return status;
    return m_table->tell() - start == std::int64_t(available - 4) ? Status::Ok
                                                                  : Status::WX3ShortRead;
}

int WX3ContentsPacket::writePayload(PXIOStreamInf& stream) {
    PXBigEndianStream out(stream);
    if (packetType().version1() == 0)
        return out.writeU32(m_imageId) ? Status::Ok : Status::WX3ShortWrite;
    if (!m_reserved) {
        std::uint64_t reserve = 4;
        // The room is the 4-byte id plus every header the database holds, so headers of 6, 6 and
        // 10 bytes reserve 26.
        for (const DBObjectProxy& proxy : m_db.proxies())
            reserve += WX3PacketType(proxy.typeFields()).headerSize();
        // Seeking reserve - 1 bytes ahead and writing one zero byte makes the stream really cover
        // the whole reservation, for example 25 ahead for 26 bytes.
        if (stream.seek(std::int64_t(reserve - 1), PXSeekCurrent) != Status::Ok)
            return Status::WX3PositionFailed;
        const std::uint8_t zero = 0;
        if (stream.write(&zero, 1) != 1)
            return Status::WX3ShortWrite;
        m_reserved = reserve;
        return Status::WX3Deferred;
    }
    const std::int64_t tableSize = m_table->tell();
    // The table gathered since the reservation must fill it exactly, reserve - 4 bytes, before it
    // is copied from its start after the id.
    if (!out.writeU32(m_imageId) || tableSize < 0 || std::uint64_t(tableSize) != *m_reserved - 4 ||
        m_table->seek(0, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortWrite;
    if (copyStreamBytes(stream, *m_table, tableSize) != Status::Ok)
        return Status::WX3ShortWrite;
    m_reserved.reset();
    return Status::Ok;
}

bool WX3ContentsPacket::equals(const DBObject& other) const {
    // Only the kind and the image id are compared; the table's bytes play no part.
    return sameKind(other) && static_cast<const WX3ContentsPacket&>(other).m_imageId == m_imageId;
}

} // namespace Parvix
