#pragma once

#include <cstdint>

namespace Parvix {

class PXIOStreamInf;

// Message types of the streaming protocol. A reply has its request's type plus 1, or
// kWX3MessageError.
inline constexpr std::uint8_t kWX3MessageError = 1;
inline constexpr std::uint8_t kWX3MessageVersionReply = 3;
inline constexpr std::uint8_t kWX3MessagePacketReply = 5;
inline constexpr std::uint8_t kWX3MessageMSERequest = 6;
inline constexpr std::uint8_t kWX3MessageMSEReply = 7;
inline constexpr std::uint8_t kWX3MessageDataRequest = 8;
inline constexpr std::uint8_t kWX3MessageDataReply = 9;
inline constexpr std::uint8_t kWX3MessageForeignHeader = 11;
inline constexpr std::uint8_t kWX3MessageForeignRequest = 12;
inline constexpr std::uint8_t kWX3MessageForeignReply = 13;

// One typed message of a message stream; the reader and writer handle its header.
class WX3Message {
public:
    WX3Message(std::uint8_t type, std::uint32_t id) : m_type(type), m_id(id) {}
    virtual ~WX3Message() = default;
    WX3Message(const WX3Message&) = delete;
    WX3Message& operator=(const WX3Message&) = delete;

    // Reads a body of exactly `bodyLength` bytes; the stream ends where the body does.
    [[nodiscard]] virtual int readBody(PXIOStreamInf& stream, std::uint64_t bodyLength) = 0;
    [[nodiscard]] virtual int writeBody(PXIOStreamInf& stream) = 0;

    std::uint8_t type() const { return m_type; }
    std::uint32_t id() const { return m_id; }
    void setId(std::uint32_t id) { m_id = id; }

private:
    std::uint8_t m_type;
    std::uint32_t m_id;
};

} // namespace Parvix
