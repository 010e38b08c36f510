/*
 * Builds and reads message streams. Each message gets a head of version, flags, type, a four-byte
 * body length and, for a nonzero id, a four-byte id. frameStream joins the framed messages behind
 * the stream head. parseStream reverses this, and accepts a stream only when the head's length
 * matches the bytes after it exactly.
 */
#include "testserver/MessageFraming.h"

namespace Parvix::testserver {

namespace {

constexpr std::uint8_t kHasLength = 0x40;
constexpr std::uint8_t kHasId = 0x20;
const Bytes kMagic = {'c', 'w', 'v', 'x'};

} // namespace

Bytes frameMessageHead(std::uint8_t type, std::uint32_t id, std::uint64_t bodyLength) {
    // The length flag is always set, while the id flag and id field appear only for a nonzero id;
    // type 9, id 0 and a 3-byte body give 01 40 09 00 00 00 03.
    Bytes out = {1, std::uint8_t(kHasLength | (id != 0 ? kHasId : 0)), type};
    putBigEndian(out, bodyLength, 4);
    if (id != 0)
        putBigEndian(out, id, 4);
    return out;
}

Bytes frameMessage(const Message& message) {
    Bytes out = frameMessageHead(message.type, message.id, message.body.size());
    out.insert(out.end(), message.body.begin(), message.body.end());
    return out;
}

// The messages are framed first so that their joined size can go in the head, unless lengthField
// overrides it.
Bytes frameStream(const std::vector<Message>& messages, std::optional<std::uint32_t> lengthField) {
    Bytes all;
    for (const Message& message : messages) {
        const Bytes framed = frameMessage(message);
        all.insert(all.end(), framed.begin(), framed.end());
    }
    Bytes out = frameStreamHead(lengthField.value_or(std::uint32_t(all.size())));
    out.insert(out.end(), all.begin(), all.end());
    return out;
}

Bytes frameStreamHead(std::uint32_t length) {
    Bytes out = kMagic;
    // The length counts only the message bytes after the eight head bytes.
    putBigEndian(out, length, 4);
    return out;
}

std::optional<std::vector<Message>> parseStream(const Bytes& stream, std::string& error) {
    ByteReader reader(stream);
    const std::optional<Bytes> magic = reader.take(4);
    const std::optional<std::uint64_t> length = reader.bigEndian(4);
    if (!magic || *magic != kMagic || !length || *length != reader.left()) {
        error = "message stream head";
        return std::nullopt;
    }
    std::vector<Message> messages;
    while (reader.left() > 0) {
        const std::optional<std::uint64_t> version = reader.bigEndian(1);
        const std::optional<std::uint64_t> flags = reader.bigEndian(1);
        const std::optional<std::uint64_t> type = reader.bigEndian(1);
        // Version 0 or 1 is accepted, and any flag bit other than length and id fails the header.
        if (!type || *version > 1 || (*flags & ~std::uint64_t(kHasLength | kHasId)) != 0) {
            error = "message header";
            return std::nullopt;
        }
        // Both start engaged at 0, so a message without the length flag has an empty body; a
        // failed read of either leaves it empty and ends in the length error.
        std::optional<std::uint64_t> bodyLength = 0;
        std::optional<std::uint64_t> id = 0;
        if (*flags & kHasLength)
            bodyLength = reader.bigEndian(4);
        if (bodyLength && (*flags & kHasId))
            id = reader.bigEndian(4);
        std::optional<Bytes> body;
        if (bodyLength && id)
            body = reader.take(*bodyLength);
        if (!body) {
            error = "message length";
            return std::nullopt;
        }
        messages.push_back({std::uint8_t(*type), std::uint32_t(*id), std::move(*body)});
    }
    return messages;
}

} // namespace Parvix::testserver
