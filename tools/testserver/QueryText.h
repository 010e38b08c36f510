#pragma once

#include "testserver/WireBytes.h"

#include <optional>
#include <string>

// The query of a request target as the servers read it.
namespace Parvix::testserver {

// The value of `key` in the target's query, as sent (not percent-decoded).
std::optional<std::string> queryValue(const std::string& target, const std::string& key);
// Bytes from two hexadecimal digits each; none for an odd count or another character.
std::optional<Bytes> fromHex(const std::string& text);
// Two upper-case hexadecimal digits per byte, as clients send a request in "txn".
std::string toHex(const Bytes& bytes);

} // namespace Parvix::testserver
