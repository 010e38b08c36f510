#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Parvix {

// A payload length that runs to the end of the stream.
inline constexpr std::uint64_t DBLengthToEnd = ~std::uint64_t(0);

// A type's fields in plain numbers, as a type packs them: what an index keeps of each object it
// reads, so that it holds no type object per entry (a stream of tiny packets has millions).
struct DBTypeFields {
    std::array<std::uint32_t, 3> words{};
    std::array<std::uint8_t, 8> bytes{};
};

// The header of an object in a database stream: what it is, and how long its payload is.
class DBObjectType {
public:
    DBObjectType() = default;
    DBObjectType(const DBObjectType&) = default;
    DBObjectType& operator=(const DBObjectType&) = default;
    virtual ~DBObjectType() = default;
    virtual std::unique_ptr<DBObjectType> clone() const = 0;
    virtual bool matches(const DBObjectType& other) const = 0;
    [[nodiscard]] virtual int readHeader(PXIOStreamInf& stream, std::uint64_t& payloadLength) = 0;
    [[nodiscard]] virtual int patchLength(PXIOStreamInf& stream, std::uint64_t lengthOffset,
                                          std::uint64_t length) const = 0;
    [[nodiscard]] virtual int writeHeader(PXIOStreamInf& stream,
                                          std::uint64_t& lengthOffset) const = 0;
    // Everything the type holds, into fields and back.
    virtual DBTypeFields pack() const = 0;
    virtual void unpack(const DBTypeFields& fields) = 0;
    // matches() against a type kept as fields, with no type made.
    virtual bool matchesFields(const DBTypeFields& fields) const = 0;
};

// A loaded payload, with a clone of its type.
class DBObject {
public:
    explicit DBObject(const DBObjectType& type) : m_type(type.clone()) {}
    DBObject(const DBObject& other) : m_type(other.m_type->clone()) {}
    DBObject& operator=(const DBObject&) = delete;
    virtual ~DBObject() = default;
    const DBObjectType& type() const { return *m_type; }
    virtual std::unique_ptr<DBObject> clone() const = 0;
    [[nodiscard]] virtual int readPayload(PXIOStreamInf& stream, std::uint64_t length) = 0;
    [[nodiscard]] virtual int writePayload(PXIOStreamInf& stream) = 0;
    virtual bool equals(const DBObject& other) const = 0;

private:
    std::unique_ptr<DBObjectType> m_type;
};

// Writes the payload of an object that exists only as bytes produced on demand.
class DBIndirectStreamDelegate {
public:
    virtual ~DBIndirectStreamDelegate() = default;
    [[nodiscard]] virtual int write(PXIOStreamInf& stream) = 0;
};

} // namespace Parvix
