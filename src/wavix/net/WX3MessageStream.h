#pragma once

#include "wavix/wx3/WX3PayloadCap.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;
class WX3Message;

// "cwvx", a 32-bit length of everything after it, then messages back to back. A message is a
// version byte, a flags byte (0x40: a 32-bit body length follows; 0x20: a 32-bit image id
// follows), a type byte, those fields, and the body.
inline constexpr std::uint8_t kWX3MessageStreamMagic[4] = {'c', 'w', 'v', 'x'};
inline constexpr std::uint8_t kWX3MessageHasLength = 0x40;
inline constexpr std::uint8_t kWX3MessageHasId = 0x20;

struct WX3MessageHeader {
    std::uint8_t type = 0;
    std::uint64_t bodyLength = 0;
    std::uint32_t id = 0;
};

// Reads a message stream. Every length is held to what is left of the stream before anything is
// read or copied for it: a stream length beyond the carrier's bytes, a header or body beyond
// the stream's length, or a read inside a body beyond its length is 2001.
class WX3MessageReader {
public:
    explicit WX3MessageReader(PXIOStreamInf& stream) : m_stream(stream) {}

    // The magic (2001 when short, 2005 when wrong) and length (2001), then the first header.
    [[nodiscard]] int readStreamHead();
    // The next header; with no bytes left it reads nothing and answers 0. 2006 for a version
    // above 1, 2005 for flag bits other than 0x40 and 0x20.
    [[nodiscard]] int readHeader();
    // Lets the message read the current body, seen through a window that ends with it; the
    // stream is left after the body whatever the message read.
    [[nodiscard]] int readMessage(WX3Message& message);
    [[nodiscard]] int skipMessage();
    // Reads the current message as a foreign message of its type and hands its payload over; a
    // payload growing past `bound` is refused as WX3PayloadMessage::setPayloadBound says.
    [[nodiscard]] int readForeignPayload(std::unique_ptr<PXIOStreamInf>& payload,
                                         std::uint64_t bound = kWX3PayloadCap);

    const WX3MessageHeader& header() const { return m_header; }
    // Bytes of the stream not yet consumed; -1 before the stream head.
    std::int64_t bytesLeft() const { return m_left; }

private:
    [[nodiscard]] int consume(std::uint64_t count);

    PXIOStreamInf& m_stream;
    WX3MessageHeader m_header;
    std::int64_t m_left = -1;
};

// Whether the stream starts with the message stream's magic; the stream is left where it was.
bool isMessageStream(PXIOStreamInf& stream);

// Writes a message stream; lengths are patched in once known. 2002 on a short write, 2004 when a
// position cannot be told or sought.
class WX3MessageWriter {
public:
    explicit WX3MessageWriter(PXIOStreamInf& stream) : m_stream(stream) {}

    [[nodiscard]] int beginMessageStream();
    [[nodiscard]] int writeMessage(WX3Message& message);
    [[nodiscard]] int endMessageStream();
    // An uncompressed foreign message of the type with the payload from its position on.
    [[nodiscard]] int writeForeignMessage(std::uint32_t id, std::uint8_t type,
                                          PXIOStreamInf& payload);

private:
    [[nodiscard]] int patchU32(std::int64_t offset, std::uint64_t value);

    PXIOStreamInf& m_stream;
    std::int64_t m_lengthField = -1;
};

} // namespace Parvix
