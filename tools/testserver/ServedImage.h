#pragma once

#include "testenc/ImageContainer.h"
#include "testserver/WireBytes.h"

#include <cstdint>
#include <optional>
#include <vector>

// One image of the served container: the packets its schema reply carries and its plane
// records in the walk of each ordering kind a request may name.
namespace Parvix::testserver {

class ServedImage {
public:
    // The image `item` (kept by reference: it must outlive this) served under `id`.
    ServedImage(std::uint32_t id, const testenc::ContainerImage& item);

    std::uint32_t id() const { return m_id; }
    // Header, metadata and security packets, each a packet header and its payload.
    const std::vector<Bytes>& schemaPackets() const { return m_packets; }
    // The key-index width of the image info: 4, 2 or 1 bytes; 0 when the image has none.
    std::uint8_t keyIndexWidth() const { return m_keyIndexWidth; }

    // For each descriptor of ordering kind `kind`'s walk, its index in the encoded image's own
    // sequence; none for a kind the server does not walk (only 1 and 5 exist).
    const std::vector<std::uint64_t>* walk(std::uint8_t kind) const;
    const testenc::Descriptors& descriptors() const { return m_item.image.descriptors; }

private:
    std::vector<std::uint64_t> walkOf(std::uint8_t kind) const;

    std::uint32_t m_id;
    const testenc::ContainerImage& m_item;
    std::vector<Bytes> m_packets;
    std::uint8_t m_keyIndexWidth = 0;
    std::vector<std::uint64_t> m_subbandWalk;
    std::vector<std::uint64_t> m_pipeWalk;
};

} // namespace Parvix::testserver
