#pragma once

#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/net/WX3Message.h"
#include "wavix/wx3/WX3PacketType.h"
#include "wavix/wx3/WX3PayloadCap.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3VersionRecord.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Type 1: the server's error code; its body is exactly 4 bytes (else 2005).
class WX3ErrorMessage final : public WX3Message {
public:
    explicit WX3ErrorMessage(std::uint32_t id = 0, std::uint32_t code = 0)
        : WX3Message(kWX3MessageError, id), m_code(code) {}
    int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) override;
    int writeBody(PXIOStreamInf& stream) override;
    std::uint32_t code() const { return m_code; }

private:
    std::uint32_t m_code;
};

// Type 3: the container's version record, in the schema reply.
class WX3VersionReplyMessage final : public WX3Message {
public:
    explicit WX3VersionReplyMessage(std::uint32_t id = 0, WX3VersionRecord record = {})
        : WX3Message(kWX3MessageVersionReply, id), m_record(record) {}
    int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) override;
    int writeBody(PXIOStreamInf& stream) override;
    const WX3VersionRecord& record() const { return m_record; }

private:
    WX3VersionRecord m_record;
};

// A message that carries a payload stream, which it owns until the payload is taken. Read
// payloads grow with the bytes that arrive and stop at kWX3PayloadCap (2012). An outgoing
// message writes a source stream that stays its caller's, from its current position.
class WX3PayloadMessage : public WX3Message {
public:
    int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) override;
    int writeBody(PXIOStreamInf& stream) override;

    // The read payload at its start, or null.
    PXIOStreamInf* payload() const { return m_payload.get(); }
    std::unique_ptr<PXIOStreamInf> takePayload() { return std::move(m_payload); }
    // Whether the read body was compressed.
    bool wasCompressed() const { return m_compressed; }
    // The most a reply to a known request can hold: a payload that would grow beyond it is
    // refused with Status::WX3MalformedReply before more is inflated or copied. Without a bound
    // the payload stops at kWX3PayloadCap.
    void setPayloadBound(std::uint64_t bound) { m_bound = bound; }
    // What writeBody sends; compressed only for bodies with a flag byte.
    void setSource(PXIOStreamInf* source, bool compressed = false) {
        m_source = source;
        m_compressed = compressed;
    }

protected:
    WX3PayloadMessage(std::uint8_t type, std::uint32_t id, bool flagByte)
        : WX3Message(type, id), m_flagByte(flagByte) {}

private:
    bool m_flagByte;
    bool m_compressed = false;
    std::uint64_t m_bound = kWX3PayloadCap;
    std::unique_ptr<PXIOStreamInf> m_payload;
    PXIOStreamInf* m_source = nullptr;
};

// Type 7: a flag byte (bit 0: zlib) and reply records of an MSE request.
class WX3MSEReplyMessage final : public WX3PayloadMessage {
public:
    explicit WX3MSEReplyMessage(std::uint32_t id = 0)
        : WX3PayloadMessage(kWX3MessageMSEReply, id, true) {}
};

// Type 9: reply records of a data request, the whole body, never compressed.
class WX3DataReplyMessage final : public WX3PayloadMessage {
public:
    explicit WX3DataReplyMessage(std::uint32_t id = 0)
        : WX3PayloadMessage(kWX3MessageDataReply, id, false) {}
};

// The most the schema package of an embedded WX2 image may hold. It holds the image's
// properties, its metadata and each subband's grid of block sizes: a few hundred kilobytes for
// an image a million pixels on a side in blocks of 64, far below this.
inline constexpr std::uint64_t kWX2SchemaPackageBound = std::uint64_t(16) << 20;

// Type 11: the schema package of an embedded WX2 image, in the schema reply; a package beyond
// kWX2SchemaPackageBound is malformed.
class WX3ForeignHeaderMessage final : public WX3PayloadMessage {
public:
    explicit WX3ForeignHeaderMessage(std::uint32_t id = 0)
        : WX3PayloadMessage(kWX3MessageForeignHeader, id, true) {
        setPayloadBound(kWX2SchemaPackageBound);
    }
};

// Types 12 and 13: a request or reply package for an embedded WX2 image.
class WX3ForeignMessage final : public WX3PayloadMessage {
public:
    explicit WX3ForeignMessage(std::uint8_t type, std::uint32_t id = 0)
        : WX3PayloadMessage(type, id, true) {}
};

// Type 5: one container packet, its header as in a container and then its payload.
class WX3PacketReplyMessage final : public WX3Message {
public:
    explicit WX3PacketReplyMessage(std::uint32_t id = 0) : WX3Message(kWX3MessagePacketReply, id) {}
    // A header longer than the body is 2001.
    int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) override;
    int writeBody(PXIOStreamInf& stream) override;

    const WX3PacketType& header() const { return m_header; }
    PXIOStreamInf* payload() const { return m_payload.get(); }
    std::uint64_t payloadSize() const { return m_payloadSize; }
    // What writeBody sends: the header and the whole payload.
    void setPacket(const WX3PacketType& header, std::unique_ptr<PXIOStreamInf> payload) {
        m_header = header;
        m_payload = std::move(payload);
    }

private:
    WX3PacketType m_header;
    std::unique_ptr<PXIOStreamInf> m_payload;
    std::uint64_t m_payloadSize = 0;
};

// Types 6 and 8: a request body. Read, it is kept for its runs; written, it comes from a body
// writer that stays the caller's.
class WX3RequestMessage : public WX3Message {
public:
    int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) override;
    int writeBody(PXIOStreamInf& stream) override;
    WX3RequestBody& body() { return m_body; }
    void setWriter(WX3RequestBodyWriter* writer) { m_writer = writer; }

protected:
    using WX3Message::WX3Message;

private:
    WX3RequestBody m_body;
    WX3RequestBodyWriter* m_writer = nullptr;
};

class WX3MSERequestMessage final : public WX3RequestMessage {
public:
    explicit WX3MSERequestMessage(std::uint32_t id = 0)
        : WX3RequestMessage(kWX3MessageMSERequest, id) {}
};

class WX3DataRequestMessage final : public WX3RequestMessage {
public:
    explicit WX3DataRequestMessage(std::uint32_t id = 0)
        : WX3RequestMessage(kWX3MessageDataRequest, id) {}
};

// A message of the type, or null for a type the protocol does not define.
std::unique_ptr<WX3Message> newWX3Message(std::uint8_t type);

} // namespace Parvix
