/*
 * Builds and reads metadata entries. Every constructor funnels into one of two paths. The copying
 * path runs assignShape and then assign, which copies the caller's values. The packed path runs
 * assignShape and then takes over a ready buffer after checking it fills the shape. Both keep
 * numbers as raw bytes and texts as one buffer of NUL-terminated strings. For texts, m_texts holds
 * one pointer per value into that buffer and is rebuilt whenever the buffer is filled or copied.
 * The accessors hand out the pointer array for ASCII, so readers get back the same `const char*`
 * layout the constructors take.
 */
#include "image/metadata/PXIMetadataEntry.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataTagTable.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Parvix {

namespace {

// Turns a tag into its table name, throwing Status::NullArgument when the tag table has none.
const char* requireTagName(int tag) {
    const char* name = metadataTagName(tag);
    if (name == nullptr)
        throw PXUtilException(Status::NullArgument);
    return name;
}

} // namespace

// ASCII reports a pointer's size because its data is handed out as an array of pointers. This
// makes dataSize the size of that pointer array, not of the texts.
std::size_t metadataValueSize(int valueType) {
    switch (valueType) {
    case PXMetadataUInt8:
    case PXMetadataInt8:
        return 1;
    case PXMetadataUInt16:
    case PXMetadataInt16:
        return 2;
    case PXMetadataUInt32:
    case PXMetadataInt32:
    case PXMetadataFloat32:
        return 4;
    case PXMetadataFloat64:
        return 8;
    case PXMetadataAscii:
        return sizeof(const char*);
    default:
        return 0;
    }
}

PXIMetadataEntry::PXIMetadataEntry(std::string_view name, int valueType, const void* data,
                                   int numDimensions, const int* dimensions) {
    throwingNoMemory([&] {
        m_name.assign(name);
        assign(valueType, data, numDimensions, dimensions);
    });
}

PXIMetadataEntry::PXIMetadataEntry(std::string_view name, int valueType, const void* value)
    : PXIMetadataEntry(name, valueType, value, 0, nullptr) {}

PXIMetadataEntry::PXIMetadataEntry(std::string_view name, int valueType, const void* values,
                                   int length)
    : PXIMetadataEntry(name, valueType, values, 1, &length) {}

PXIMetadataEntry::PXIMetadataEntry(int tag, int valueType, const void* data, int numDimensions,
                                   const int* dimensions)
    : PXIMetadataEntry(std::string_view(requireTagName(tag)), valueType, data, numDimensions,
                       dimensions) {}

PXIMetadataEntry::PXIMetadataEntry(int tag, int valueType, const void* value)
    : PXIMetadataEntry(std::string_view(requireTagName(tag)), valueType, value) {}

PXIMetadataEntry::PXIMetadataEntry(int tag, int valueType, const void* values, int length)
    : PXIMetadataEntry(std::string_view(requireTagName(tag)), valueType, values, length) {}

// The bytes are copied, but m_texts is not, since its pointers would still point into the other
// entry's buffer. pointAtTexts rebuilds them over this entry's copy.
PXIMetadataEntry::PXIMetadataEntry(const PXIMetadataEntry& other)
    : m_valueType(other.m_valueType), m_valueCount(other.m_valueCount) {
    throwingNoMemory([&] {
        m_name = other.m_name;
        m_dimensions = other.m_dimensions;
        m_bytes = other.m_bytes;
        if (m_valueType == PXMetadataAscii)
            pointAtTexts();
    });
}

// The shape is checked first. An empty shape, or a code with no size, keeps no bytes whatever
// packed holds, and packed is not moved from.
PXIMetadataEntry::PXIMetadataEntry(std::string_view name, int valueType, std::vector<char>&& packed,
                                   int numDimensions, const int* dimensions) {
    throwingNoMemory([&] {
        m_name.assign(name);
        assignShape(valueType, numDimensions, dimensions);
    });
    const std::size_t valueSize = metadataValueSize(valueType);
    if (valueSize == 0 || m_valueCount == 0)
        return;
    // For ASCII the buffer must end in a NUL and hold exactly one NUL per value. For example, two
    // values accept "ab\0c\0" but refuse "ab\0c" and "a\0b\0c\0". That is what lets pointAtTexts
    // walk it safely.
    if (valueType != PXMetadataAscii) {
        if (packed.size() != m_valueCount * valueSize)
            throw PXUtilException(Status::OutOfRange);
    } else if ((!packed.empty() && packed.back() != '\0') ||
               std::uint64_t(std::count(packed.begin(), packed.end(), '\0')) != m_valueCount) {
        throw PXUtilException(Status::OutOfRange);
    }
    m_bytes = std::move(packed);
    if (valueType == PXMetadataAscii)
        throwingNoMemory([&] { pointAtTexts(); });
}

// Zero dimensions mean a scalar, stored as one dimension of length 1. m_valueType and m_valueCount
// are set only after every check passes.
void PXIMetadataEntry::assignShape(int valueType, int numDimensions, const int* dimensions) {
    if (numDimensions < 0)
        throw PXUtilException(Status::OutOfRange);
    if (numDimensions == 0) {
        m_dimensions.assign(1, 1);
    } else {
        if (dimensions == nullptr)
            throw PXUtilException(Status::NullArgument);
        m_dimensions.assign(dimensions, dimensions + numDimensions);
    }

    // Counted in 64 bits so that no product of lengths can wrap before it is refused. A length of
    // 0 empties the entry whatever the others are, even lengths whose product would not fit.
    if (std::any_of(m_dimensions.begin(), m_dimensions.end(), [](int n) { return n < 0; }))
        throw PXUtilException(Status::OutOfRange);
    std::uint64_t count = 1;
    if (std::find(m_dimensions.begin(), m_dimensions.end(), 0) != m_dimensions.end())
        count = 0;
    // Dimensions {3, 4} give 12. A product past 64 bits is refused as Status::NoMemory because it
    // could never be allocated. The division never sees a length of 0, because a zero anywhere
    // sets count to 0 and the loop stops first.
    for (const int length : m_dimensions) {
        if (count == 0)
            break;
        if (count > std::numeric_limits<std::uint64_t>::max() / unsigned(length))
            throw PXUtilException(Status::NoMemory);
        count *= unsigned(length);
    }
    m_valueType = valueType;
    m_valueCount = count;
}

// The copying path behind the public constructors.
void PXIMetadataEntry::assign(int valueType, const void* data, int numDimensions,
                              const int* dimensions) {
    assignShape(valueType, numDimensions, dimensions);
    const std::uint64_t count = m_valueCount;
    const std::size_t valueSize = metadataValueSize(valueType);
    // Data is only required when there are values to copy, so an empty or untyped entry accepts a
    // null pointer.
    if (valueSize == 0 || count == 0)
        return;
    if (data == nullptr)
        throw PXUtilException(Status::NullArgument);
    // Refuses counts whose byte size would overflow size_t before anything is allocated.
    if (count > std::numeric_limits<std::size_t>::max() / valueSize)
        throw PXUtilException(Status::NoMemory);

    if (valueType != PXMetadataAscii) {
        const auto* bytes = static_cast<const char*>(data);
        m_bytes.assign(bytes, bytes + count * valueSize);
        return;
    }
    // The first pass rejects any null text before the buffer changes and sums the lengths so the
    // buffer is reserved once. For {"ab", "c"} the total is 3 + 2 = 5, and the buffer becomes
    // "ab\0c\0".
    const auto* texts = static_cast<const char* const*>(data);
    std::size_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (texts[i] == nullptr)
            throw PXUtilException(Status::NullArgument);
        total += std::strlen(texts[i]) + 1;
    }
    m_bytes.reserve(total);
    for (std::uint64_t i = 0; i < count; ++i)
        m_bytes.insert(m_bytes.end(), texts[i], texts[i] + std::strlen(texts[i]) + 1);
    pointAtTexts();
}

// Expects m_bytes to hold exactly m_valueCount NUL-terminated texts back to back, as both the
// copying and packed paths ensure. Each pointer starts just after the previous terminator.
void PXIMetadataEntry::pointAtTexts() {
    m_texts.resize(m_valueCount);
    const char* text = m_bytes.data();
    for (auto& pointer : m_texts) {
        pointer = text;
        text += std::strlen(text) + 1;
    }
}

// Untyped codes give null. An empty numeric entry may also give null, as the empty buffer's data
// pointer.
const void* PXIMetadataEntry::data() const {
    if (m_valueType == PXMetadataAscii)
        return m_texts.data();
    if (metadataValueSize(m_valueType) == 0)
        return nullptr;
    return m_bytes.data();
}

const void* PXIMetadataEntry::scalarData() const {
    return isScalar() ? data() : nullptr;
}

const void* PXIMetadataEntry::vectorData(int& length) const {
    if (!isVector())
        return nullptr;
    // A vector has exactly one dimension, so its first length is the value count.
    length = m_dimensions[0];
    return data();
}

const void* PXIMetadataEntry::arrayData(int& numDimensions, const int*& dimensions) const {
    numDimensions = static_cast<int>(m_dimensions.size());
    dimensions = m_dimensions.data();
    return data();
}

std::size_t PXIMetadataEntry::dataSize() const {
    return metadataValueSize(m_valueType) * static_cast<std::size_t>(m_valueCount);
}

} // namespace Parvix
