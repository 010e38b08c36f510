/*
 * Reads, keeps and writes the payload of a security packet: a first and second byte, a lock kind,
 * then the lock's keys. readPayload stores the raw bytes and parse builds a lock from them, first
 * prepared for locking and then unlocked with the read keys. writePayload sends the kept bytes
 * when there are any, else bytes built from the lock. Copies and equality go by the kept bytes
 * alone.
 */
#include "wavix/lock/WX3SecurityPacket.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <algorithm>

namespace Parvix {

WX3SecurityPacket::WX3SecurityPacket(const WX3SecurityPacket& other)
    : WX3Packet(other), m_raw(other.m_raw) {
    // A clone is read again from the kept bytes: keys and their unlocked state are not copied.
    if (!m_raw.empty() && parse() != Status::Ok)
        m_lock.reset();
}

std::unique_ptr<DBObject> WX3SecurityPacket::clone() const {
    return throwingNoMemory([&] { return std::make_unique<WX3SecurityPacket>(*this); });
}

int WX3SecurityPacket::readPayload(PXIOStreamInf& stream, std::uint64_t length) {
    std::uint64_t count = 0;
    if (const int status = boundedPayloadLength(stream, length, count))
        return status;
    std::vector<std::uint8_t> raw;
    if (const int status = statusOfVoid([&] { raw.resize(count); }, Status::WX3NoMemory))
        return status;
    std::uint64_t done = 0;
    while (done < count) {
        // The count is cut into reads of at most 2^30 bytes to fit the 32-bit read size; for
        // example 3 GiB takes three reads.
        const auto chunk = std::uint32_t(std::min<std::uint64_t>(count - done, 1u << 30));
        if (stream.read(raw.data() + done, chunk) != chunk)
            return Status::WX3ShortRead;
        done += chunk;
    }
    // The kept bytes change only after the whole payload has been read.
    m_raw = std::move(raw);
    return parse();
}

int WX3SecurityPacket::parse() {
    return statusOf(
        [&] {
            ByteCursor cursor(m_raw);
            std::uint8_t kind = 0;
            if (!cursor.u8(m_first) || !cursor.u8(m_second) || !cursor.u8(kind))
                return Status::WX3ShortRead;
            if (!setLock(createLock(kind)))
                return Status::WX3BadLock;
            // A packet type whose version1 is 0 stores its keys in the older layout.
            const bool oldLayout = packetType().version1() == 0;
            if (!m_lock->readKeys(cursor, oldLayout) || !m_lock->prepareKeys(PXKeyModeUnlock))
                return Status::WX3BadLock;
            return Status::Ok;
        },
        Status::WX3NoMemory);
}

bool WX3SecurityPacket::setLock(std::unique_ptr<PXLock> lock) {
    m_lock = std::move(lock);
    return m_lock && m_lock->prepareKeys(PXKeyModeLock);
}

int WX3SecurityPacket::writePayload(PXIOStreamInf& stream) {
    // Kept bytes win over the lock, so a read packet is written back byte for byte.
    if (!m_raw.empty())
        return writeAllBytes(stream, m_raw);
    if (!m_lock)
        return Status::WX3ShortWrite;
    std::vector<std::uint8_t> out;
    const bool written = throwingNoMemory([&] {
        out = {m_first, m_second, std::uint8_t(m_lock->lockKind())};
        return m_lock->writeKeys(out);
    });
    return written ? writeAllBytes(stream, out) : Status::WX3ShortWrite;
}

bool WX3SecurityPacket::equals(const DBObject& other) const {
    // Only the kept bytes are compared; two packets built with setLock and no raw bytes compare
    // equal when of the same kind.
    return sameKind(other) && static_cast<const WX3SecurityPacket&>(other).m_raw == m_raw;
}

} // namespace Parvix
