/*
 * Declares the packet type numbers, the WX3Any wildcard, and WX3PacketType, which both reads a
 * packet header and serves as a search pattern.
 */
#pragma once

#include "wavix/wx3/DBObject.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// Wildcard for keys and image id in a pattern; a pattern's type uses 0xFF instead.
inline constexpr std::uint32_t WX3Any = 0xFFFFFFFFu;

// Packet types of a container.
inline constexpr std::uint8_t WX3PacketUnknown = 0;
inline constexpr std::uint8_t WX3PacketHeader = 1;
inline constexpr std::uint8_t WX3PacketMetadata = 2;
inline constexpr std::uint8_t WX3PacketPlaneset = 4;
inline constexpr std::uint8_t WX3PacketSecurity = 5;
inline constexpr std::uint8_t WX3PacketContents = 6;
inline constexpr std::uint8_t WX3PacketWX2 = 7;

// The header of a container packet: type, two lookup keys, image id and payload length. Used as
// a pattern too, where a field of -1 matches anything.
class WX3PacketType : public DBObjectType {
public:
    WX3PacketType() = default;
    // Leaves the reserved word zero and wasRead false, so such a header is written without a
    // reserved word.
    WX3PacketType(std::uint8_t type, std::uint32_t keyA, std::uint32_t keyB, std::uint32_t imageId,
                  std::uint8_t version1 = 0, std::uint8_t version2 = 0)
        : m_type(type), m_version1(version1), m_version2(version2), m_keyA(keyA), m_keyB(keyB),
          m_imageId(imageId) {}
    // Restores the packed fields; the reserved word comes back as zero.
    explicit WX3PacketType(const DBTypeFields& fields) { unpack(fields); }

    std::unique_ptr<DBObjectType> clone() const override;
    bool matches(const DBObjectType& other) const override;
    [[nodiscard]] int readHeader(PXIOStreamInf& stream, std::uint64_t& payloadLength) override;
    [[nodiscard]] int patchLength(PXIOStreamInf& stream, std::uint64_t lengthOffset,
                                  std::uint64_t length) const override;
    [[nodiscard]] int writeHeader(PXIOStreamInf& stream,
                                  std::uint64_t& lengthOffset) const override;
    // Can differ from readHeaderSize. It counts the narrowest key widths and an eight-byte length,
    // while a read header may have used other widths.
    std::uint64_t headerSize() const;
    DBTypeFields pack() const override;
    void unpack(const DBTypeFields& fields) override;
    bool matchesFields(const DBTypeFields& fields) const override;

    std::uint8_t type() const { return m_type; }
    std::uint8_t version1() const { return m_version1; }
    std::uint8_t version2() const { return m_version2; }
    std::uint32_t keyA() const { return m_keyA; }
    std::uint32_t keyB() const { return m_keyB; }
    std::uint32_t imageId() const { return m_imageId; }
    std::uint32_t reserved() const { return m_reserved; }
    // A nonzero word makes writeHeader set the widths flag and write the word.
    void setReserved(std::uint32_t word) { m_reserved = word; }
    // True from the start of readHeader, even if the read then failed.
    bool wasRead() const { return m_wasRead; }
    std::uint64_t readHeaderSize() const { return m_readHeaderSize; }

private:
    std::uint8_t m_type = 0;
    std::uint8_t m_version1 = 0;
    std::uint8_t m_version2 = 0;
    std::uint32_t m_keyA = 0;
    std::uint32_t m_keyB = 0;
    std::uint32_t m_imageId = 0;
    std::uint32_t m_reserved = 0;
    bool m_wasRead = false;
    // At most 28 bytes: two, four keys and words of four, two version bytes, an 8-byte length.
    std::uint8_t m_readHeaderSize = 0;
};

} // namespace Parvix
