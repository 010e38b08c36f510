#pragma once

#include "testserver/WireBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Message streams as the server frames them: "cwvx", a 32-bit length of everything after it,
// then messages of version 1, flags 0x40 (0x60 with an id), type, body length, id and body.
namespace Parvix::testserver {

inline constexpr std::uint8_t kErrorType = 1;
inline constexpr std::uint8_t kVersionReplyType = 3;
inline constexpr std::uint8_t kPacketReplyType = 5;
inline constexpr std::uint8_t kMSERequestType = 6;
inline constexpr std::uint8_t kMSEReplyType = 7;
inline constexpr std::uint8_t kDataRequestType = 8;
inline constexpr std::uint8_t kDataReplyType = 9;
inline constexpr std::uint8_t kForeignHeaderType = 11;
inline constexpr std::uint8_t kForeignRequestType = 12;
inline constexpr std::uint8_t kForeignReplyType = 13;

struct Message {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    Bytes body;
};

Bytes frameMessage(const Message& message);
// A message's header alone, for a body of `bodyLength` bytes that follows it.
Bytes frameMessageHead(std::uint8_t type, std::uint32_t id, std::uint64_t bodyLength);
// The stream head alone, for `length` bytes of messages that follow it.
Bytes frameStreamHead(std::uint32_t length);
// The stream head and the messages; `lengthField` replaces the true stream length (faults).
Bytes frameStream(const std::vector<Message>& messages,
                  std::optional<std::uint32_t> lengthField = std::nullopt);

// The messages of a request stream, or the reason it cannot be read (in `error`).
std::optional<std::vector<Message>> parseStream(const Bytes& stream, std::string& error);

} // namespace Parvix::testserver
