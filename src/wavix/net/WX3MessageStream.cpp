/*
 * Reads and writes the framed message stream. The reader checks the magic and the stream length,
 * then walks headers and bodies while m_left counts the bytes the stream length still allows, so
 * each header field and body is charged against it before it is read. A body reaches its message
 * through a substream window that ends with the body, and the reader seeks past the body
 * afterwards. The caller reads one header at a time: readStreamHead, then readMessage or
 * skipMessage for that header, then readHeader for the next. The writer puts the magic and a
 * placeholder length first, writes each message with a zero length that patchU32 later replaces
 * with the measured body size, and patches the stream length last in endMessageStream.
 */
#include "wavix/net/WX3MessageStream.h"

#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX3Message.h"
#include "wavix/net/WX3Messages.h"

#include <cstring>
#include <limits>

namespace Parvix {

namespace {

constexpr std::uint8_t kMessageVersion = 1;

} // namespace

int WX3MessageReader::consume(std::uint64_t count) {
    // A negative m_left means no stream head has been read yet. The unsigned comparison refuses a
    // count larger than what remains and leaves m_left untouched: with m_left 5, a count of 8
    // gives 2001.
    if (m_left < 0 || count > std::uint64_t(m_left))
        return Status::WX3ShortRead;
    m_left -= std::int64_t(count);
    return Status::Ok;
}

int WX3MessageReader::readStreamHead() {
    // The header and m_left are reset first, so a head that fails leaves no stale header, and -1
    // marks the reader as not started.
    m_header = WX3MessageHeader{};
    m_left = -1;
    std::uint8_t magic[4];
    if (m_stream.read(magic, 4) != 4)
        return Status::WX3ShortRead;
    if (std::memcmp(magic, kWX3MessageStreamMagic, 4) != 0)
        return Status::WX3InfoHeaderFlags;
    std::uint32_t length = 0;
    if (!PXBigEndianStream(m_stream).readU32(length))
        return Status::WX3ShortRead;
    // A carrier that can tell its size must hold what the length claims.
    const std::int64_t position = m_stream.tell();
    // The check runs only when both position and size are known. For example, at position 8 in a
    // 100-byte carrier, a claimed length of 200 exceeds the 92 bytes that remain and is refused.
    const std::int64_t size = streamSize(m_stream);
    if (position >= 0 && size >= position && length > size - position)
        return Status::WX3ShortRead;
    // m_left is set only after the length has passed the check.
    m_left = length;
    return readHeader();
}

int WX3MessageReader::readHeader() {
    m_header = WX3MessageHeader{};
    // When m_left is 0 the stream is used up, so the answer is an empty header and Ok. A negative
    // m_left means the stream head was never read.
    if (m_left <= 0)
        return m_left == 0 ? Status::Ok : Status::WX3ShortRead;
    PXBigEndianStream in(m_stream);
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    // The three fixed bytes are charged before they are read, so a header cannot run past the
    // stream length.
    if (const int status = consume(3))
        return status;
    if (!in.readU8(version) || !in.readU8(flags) || !in.readU8(m_header.type))
        return Status::WX3ShortRead;
    if (version > kMessageVersion)
        return Status::WX3Unsupported;
    if ((flags & ~(kWX3MessageHasLength | kWX3MessageHasId)) != 0)
        return Status::WX3InfoHeaderFlags;
    if (flags & kWX3MessageHasLength) {
        std::uint32_t length = 0;
        if (const int status = consume(4))
            return status;
        if (!in.readU32(length))
            return Status::WX3ShortRead;
        m_header.bodyLength = length;
    }
    if (flags & kWX3MessageHasId) {
        if (const int status = consume(4))
            return status;
        if (!in.readU32(m_header.id))
            return Status::WX3ShortRead;
    }
    // Only the header fields have been consumed at this point. The body is charged later by
    // readMessage or skipMessage, but it must already fit in what remains. Without the length
    // flag, bodyLength stays 0.
    return m_header.bodyLength <= std::uint64_t(m_left) ? Status::Ok : Status::WX3ShortRead;
}

int WX3MessageReader::readMessage(WX3Message& message) {
    // The id comes from the header and is 0 when the header carried none.
    message.setId(m_header.id);
    const std::int64_t start = m_stream.tell();
    if (start < 0)
        return Status::WX3ShortRead;
    // The body is charged before the window is built, so a body beyond the stream length fails
    // before the message sees any byte.
    if (const int status = consume(m_header.bodyLength))
        return status;
    const std::int64_t end = start + std::int64_t(m_header.bodyLength);
    PXIOSubStream body;
    if (body.setUp(m_stream, start, end) != Status::Ok || body.open() != Status::Ok)
        return Status::WX3ShortRead;
    const int status = message.readBody(body, m_header.bodyLength);
    (void)body.close();
    if (status != Status::Ok)
        return status;
    // Seeking to the computed end puts the stream after the body even when the message read less
    // than all of it.
    return m_stream.seek(end, PXSeekBegin) == Status::Ok ? Status::Ok : Status::WX3ShortRead;
}

int WX3MessageReader::skipMessage() {
    if (const int status = consume(m_header.bodyLength))
        return status;
    // The body is charged first and then passed over with a relative seek from the current
    // position.
    return m_stream.seek(std::int64_t(m_header.bodyLength), PXSeekCurrent) == Status::Ok
               ? Status::Ok
               : Status::WX3ShortRead;
}

int WX3MessageReader::readForeignPayload(std::unique_ptr<PXIOStreamInf>& payload,
                                         std::uint64_t bound) {
    WX3ForeignMessage message(m_header.type);
    message.setPayloadBound(bound);
    if (const int status = readMessage(message))
        return status;
    // Ownership of the payload moves to the caller.
    payload = message.takePayload();
    return Status::Ok;
}

bool isMessageStream(PXIOStreamInf& stream) {
    std::uint8_t magic[4];
    const std::uint32_t got = stream.read(magic, 4);
    (void)stream.seek(-std::int64_t(got), PXSeekCurrent);
    return got == 4 && std::memcmp(magic, kWX3MessageStreamMagic, 4) == 0;
}

int WX3MessageWriter::patchU32(std::int64_t offset, std::uint64_t value) {
    // Length fields are 32 bits wide, so a larger value is refused as a short write.
    if (value > std::numeric_limits<std::uint32_t>::max())
        return Status::WX3ShortWrite;
    // The current end is remembered so the writer can return to it after overwriting the field.
    // The return seek is tried even when the write failed.
    const std::int64_t end = m_stream.tell();
    if (end < 0 || m_stream.seek(offset, PXSeekBegin) != Status::Ok)
        return Status::WX3PositionFailed;
    const bool written = PXBigEndianStream(m_stream).writeU32(std::uint32_t(value));
    if (m_stream.seek(end, PXSeekBegin) != Status::Ok)
        return Status::WX3PositionFailed;
    return written ? Status::Ok : Status::WX3ShortWrite;
}

int WX3MessageWriter::beginMessageStream() {
    if (m_stream.write(kWX3MessageStreamMagic, 4) != 4)
        return Status::WX3ShortWrite;
    // The 0xFFFFFFFF placeholder stays in place until endMessageStream patches it.
    m_lengthField = m_stream.tell();
    if (m_lengthField < 0)
        return Status::WX3PositionFailed;
    return PXBigEndianStream(m_stream).writeU32(0xFFFFFFFFu) ? Status::Ok : Status::WX3ShortWrite;
}

int WX3MessageWriter::writeMessage(WX3Message& message) {
    // The length field is always written. The id field is written only when the id is nonzero, so
    // an id of 0 is omitted and reads back as 0.
    const std::uint8_t flags =
        std::uint8_t(kWX3MessageHasLength | (message.id() != 0 ? kWX3MessageHasId : 0));
    PXBigEndianStream out(m_stream);
    if (!out.writeU8(kMessageVersion) || !out.writeU8(flags) || !out.writeU8(message.type()))
        return Status::WX3ShortWrite;
    const std::int64_t lengthField = m_stream.tell();
    if (lengthField < 0)
        return Status::WX3PositionFailed;
    if (!out.writeU32(0) || (message.id() != 0 && !out.writeU32(message.id())))
        return Status::WX3ShortWrite;
    const std::int64_t bodyStart = m_stream.tell();
    if (bodyStart < 0)
        return Status::WX3PositionFailed;
    if (const int status = message.writeBody(m_stream))
        return status;
    const std::int64_t bodyEnd = m_stream.tell();
    if (bodyEnd < bodyStart)
        return Status::WX3PositionFailed;
    // The body size is measured from positions: a body running from offset 12 to offset 112
    // patches in 100.
    return patchU32(lengthField, std::uint64_t(bodyEnd - bodyStart));
}

int WX3MessageWriter::endMessageStream() {
    const std::int64_t end = m_stream.tell();
    // beginMessageStream must have run first, since m_lengthField is -1 otherwise. The length
    // counts everything after its 4-byte field: with the field at offset 4 and the end at 204, it
    // is 196.
    if (m_lengthField < 0 || end < m_lengthField + 4)
        return Status::WX3PositionFailed;
    return patchU32(m_lengthField, std::uint64_t(end - m_lengthField - 4));
}

int WX3MessageWriter::writeForeignMessage(std::uint32_t id, std::uint8_t type,
                                          PXIOStreamInf& payload) {
    // The foreign message has a flag byte and is written uncompressed, with its source sent from
    // the payload's current position.
    WX3ForeignMessage message(type, id);
    message.setSource(&payload);
    return writeMessage(message);
}

} // namespace Parvix
