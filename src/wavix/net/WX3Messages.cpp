/*
 * Implements the message bodies: error codes, version records, payload messages, packet replies
 * and request bodies, plus a factory keyed on the type byte. On the read side, a payload message
 * builds a growable memory stream, copies or inflates the body bytes into it under a cap, rewinds
 * it and keeps it until taken. On the write side, it emits the optional flag byte and then a
 * source stream owned by the caller, deflated when the message is marked compressed. Packet
 * replies frame their payload with a container packet header whose length is patched once the
 * payload has been copied.
 */
#include "wavix/net/WX3Messages.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX3Zlib.h"
#include "wavix/wx3/WX3PayloadCap.h"

#include <algorithm>

namespace Parvix {

namespace {

constexpr std::uint8_t kCompressedFlag = 0x01;

int newPayloadStream(std::unique_ptr<PXIOStreamInf>& payload) {
    return statusOf(
        [&] {
            auto stream = std::make_unique<PXIODynamicMemStream>();
            if (const int status = stream->setUp(4096, 1.6f))
                return status;
            if (const int status = stream->open())
                return status;
            // The payload is assigned only after setUp and open both succeed, so a failure leaves
            // the caller's pointer as it was.
            payload = std::move(stream);
            return int(Status::Ok);
        },
        Status::WX3NoMemory);
}

// Copies `count` body bytes into the payload as they arrive: `beyondCap` when they would pass
// the cap, 2001 when the body ends early.
int copyPayload(PXIOStreamInf& payload, PXIOStreamInf& body, std::uint64_t count,
                std::uint64_t cap = kWX3PayloadCap, int beyondCap = Status::WX3NoMemory) {
    // The count is checked against the cap before any byte is copied. For example, a 20 MiB body
    // under a 16 MiB bound returns beyondCap at once.
    if (count > cap)
        return beyondCap;
    if (const int status = copyStreamBytes(payload, body, std::int64_t(count)))
        return status;
    // The payload stream is fresh and starts at 0, so its position after the copy equals the bytes
    // copied. A smaller position means the body ended early.
    return payload.tell() == std::int64_t(count) ? Status::Ok : Status::WX3ShortRead;
}

// The bytes from the stream's position to its end; -1 when either cannot be told.
std::int64_t bytesToEnd(PXIOStreamInf& stream) {
    const std::int64_t position = stream.tell();
    const std::int64_t size = streamSize(stream);
    // For example, position 10 in a 50-byte stream gives 40.
    return position < 0 || size < position ? -1 : size - position;
}

} // namespace

int WX3ErrorMessage::readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) {
    if (bodyLength != 4)
        return Status::WX3InfoHeaderFlags;
    return PXBigEndianStream(stream).readU32(m_code) ? Status::Ok : Status::WX3ShortRead;
}

int WX3ErrorMessage::writeBody(PXIOStreamInf& stream) {
    return PXBigEndianStream(stream).writeU32(m_code) ? Status::Ok : Status::WX3ShortWrite;
}

// The body length goes unused here because the reader's window already ends the stream with the
// body.
int WX3VersionReplyMessage::readBody(PXIOStreamInf& stream, std::uint64_t) {
    return readWX3VersionRecord(stream, m_record);
}

int WX3VersionReplyMessage::writeBody(PXIOStreamInf& stream) {
    return writeWX3VersionRecord(stream, m_record);
}

int WX3PayloadMessage::readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) {
    // Both fields are cleared first, so a failed read leaves no payload from an earlier read.
    m_payload = nullptr;
    m_compressed = false;
    std::unique_ptr<PXIOStreamInf> payload;
    if (const int status = newPayloadStream(payload))
        return status;
    std::uint64_t count = bodyLength;
    if (m_flagByte) {
        std::uint8_t flag = 0;
        // The flag byte counts toward the body length, so a zero-length body cannot hold it, and
        // count then covers only the bytes after it.
        if (bodyLength == 0 || stream.read(&flag, 1) != 1)
            return Status::WX3ShortRead;
        m_compressed = (flag & kCompressedFlag) != 0;
        --count;
    }
    // A bound below the cap comes from the request: a payload past it cannot answer it.
    const std::uint64_t cap = std::min(m_bound, kWX3PayloadCap);
    const int beyondCap =
        m_bound < kWX3PayloadCap ? Status::WX3MalformedReply : int(Status::WX3NoMemory);
    std::uint64_t inflated = 0;
    const int status = m_compressed
                           ? inflateStreamRegion(*payload, inflated, stream, count, cap, beyondCap)
                           : copyPayload(*payload, stream, count, cap, beyondCap);
    if (status != Status::Ok)
        return status;
    // The payload is rewound so that payload() hands it over at its start.
    if (const int seek = payload->seek(0, PXSeekBegin))
        return seek;
    m_payload = std::move(payload);
    return Status::Ok;
}

int WX3PayloadMessage::writeBody(PXIOStreamInf& stream) {
    // A message type without a flag byte never compresses, even when setSource asked for
    // compression.
    const bool compressed = m_flagByte && m_compressed;
    if (m_flagByte) {
        const std::uint8_t flag = compressed ? kCompressedFlag : 0;
        if (stream.write(&flag, 1) != 1)
            return Status::WX3ShortWrite;
    }
    // Without a source, the body is just the flag byte, or empty.
    if (!m_source)
        return Status::Ok;
    // A data reply sends its whole source; the others from where the caller left it.
    if (!m_flagByte && m_source->seek(0, PXSeekBegin) != Status::Ok)
        return Status::WX3PositionFailed;
    // The count is measured after any rewind, so it covers exactly the bytes that will be sent.
    const std::int64_t count = bytesToEnd(*m_source);
    if (count < 0)
        return Status::WX3PositionFailed;
    if (compressed) {
        std::uint64_t written = 0;
        // The deflated size is not needed here, because writeMessage measures the body from stream
        // positions.
        return deflateStreamRegion(stream, written, *m_source, std::uint64_t(count));
    }
    return copyStreamBytes(stream, *m_source, count) == Status::Ok ? Status::Ok
                                                                   : Status::WX3ShortWrite;
}

int WX3PacketReplyMessage::readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) {
    m_payload = nullptr;
    m_payloadSize = 0;
    std::uint64_t declared = 0;
    if (const int status = m_header.readHeader(stream, declared))
        return status;
    const std::uint64_t headerSize = m_header.readHeaderSize();
    // The header must fit in the body; the rest is payload. For example, a 100-byte body with a
    // 20-byte header leaves 80 payload bytes.
    if (headerSize > bodyLength)
        return Status::WX3ShortRead;
    std::unique_ptr<PXIOStreamInf> payload;
    if (const int status = newPayloadStream(payload))
        return status;
    if (const int status = copyPayload(*payload, stream, bodyLength - headerSize))
        return status;
    if (const int seek = payload->seek(0, PXSeekBegin))
        return seek;
    // The size is recorded only once the copy and rewind have succeeded.
    m_payloadSize = bodyLength - headerSize;
    m_payload = std::move(payload);
    return Status::Ok;
}

int WX3PacketReplyMessage::writeBody(PXIOStreamInf& stream) {
    std::uint64_t lengthOffset = 0;
    // writeHeader reports where the packet length lies. After the payload has been copied, that
    // length is patched with the payload's byte count, or 0 when there is no payload.
    if (const int status = m_header.writeHeader(stream, lengthOffset))
        return status;
    std::int64_t count = 0;
    if (m_payload) {
        if (m_payload->seek(0, PXSeekBegin) != Status::Ok)
            return Status::WX3PositionFailed;
        count = bytesToEnd(*m_payload);
        if (count < 0)
            return Status::WX3PositionFailed;
        if (copyStreamBytes(stream, *m_payload, count) != Status::Ok)
            return Status::WX3ShortWrite;
    }
    return m_header.patchLength(stream, lengthOffset, std::uint64_t(count));
}

int WX3RequestMessage::readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) {
    return statusOf([&] { return m_body.read(stream, bodyLength); }, Status::WX3NoMemory);
}

int WX3RequestMessage::writeBody(PXIOStreamInf& stream) {
    // setWriter must supply a writer before the message can be written.
    if (!m_writer)
        return Status::WX3BadState;
    return m_writer->writeTo(stream);
}

std::unique_ptr<WX3Message> newWX3Message(std::uint8_t type) {
    switch (type) {
    case kWX3MessageError:
        return std::make_unique<WX3ErrorMessage>();
    case kWX3MessageVersionReply:
        return std::make_unique<WX3VersionReplyMessage>();
    case kWX3MessagePacketReply:
        return std::make_unique<WX3PacketReplyMessage>();
    case kWX3MessageMSERequest:
        return std::make_unique<WX3MSERequestMessage>();
    case kWX3MessageMSEReply:
        return std::make_unique<WX3MSEReplyMessage>();
    case kWX3MessageDataRequest:
        return std::make_unique<WX3DataRequestMessage>();
    case kWX3MessageDataReply:
        return std::make_unique<WX3DataReplyMessage>();
    case kWX3MessageForeignHeader:
        return std::make_unique<WX3ForeignHeaderMessage>();
    case kWX3MessageForeignRequest:
    // Both types share one class, which keeps the type it was given.
    case kWX3MessageForeignReply:
        return std::make_unique<WX3ForeignMessage>(type);
    default:
        // Any type this switch does not list, such as 0 or 2, gives null.
        return nullptr;
    }
}

} // namespace Parvix
