/*
 * Turns one metadata entry into a package record and back. A record holds a row count, then for
 * each row a column count and that many values, each a type tag followed by the value, and after
 * the rows the entry's name, a shape byte and the column and row counts again. The writer sends
 * numbers through the big-endian stream and texts through writeWvxletString. The reader gathers
 * the values into one packed buffer in host order, texts ending in NUL. The shape then decides how
 * many values are kept and which dimensions the rebuilt entry gets.
 */
#include "wavix/net/WvxletMetadataRecord.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Parvix {

namespace {

constexpr std::uint8_t kShapeScalar = 1;
constexpr std::uint8_t kShapeVector = 2;
constexpr std::uint8_t kShapeArray = 3;
constexpr std::uint8_t kTextTag = 5;

struct TagOfType {
    int valueType;
    std::uint8_t tag;
};

// Maps each writable value type to its tag and back; both lookups scan these 9 pairs and give -1
// for a type or tag not listed (tag 4 has no type).
constexpr std::array<TagOfType, 9> kTags{{{PXMetadataUInt8, 1},
                                          {PXMetadataInt8, 8},
                                          {PXMetadataUInt16, 2},
                                          {PXMetadataInt16, 9},
                                          {PXMetadataUInt32, 3},
                                          {PXMetadataInt32, 10},
                                          {PXMetadataFloat32, 6},
                                          {PXMetadataFloat64, 7},
                                          {PXMetadataAscii, kTextTag}}};

int tagOf(int valueType) {
    for (const TagOfType& entry : kTags) {
        if (entry.valueType == valueType)
            return entry.tag;
    }
    return -1;
}

int typeOf(std::uint8_t tag) {
    for (const TagOfType& entry : kTags) {
        if (entry.tag == tag)
            return entry.valueType;
    }
    return -1;
}

// The value's host-order bytes are copied into an integer of the same width so the stream writes
// them big-endian; floats go out as their bit patterns, Float32 as a U32 and Float64 as a U64.
bool writeNumber(PXBigEndianStream& out, const char* value, std::size_t size) {
    switch (size) {
    case 1:
        return out.writeU8(std::uint8_t(*value));
    case 2: {
        std::uint16_t v = 0;
        std::memcpy(&v, value, 2);
        return out.writeU16(v);
    }
    case 4: {
        std::uint32_t v = 0;
        std::memcpy(&v, value, 4);
        return out.writeU32(v);
    }
    default: {
        std::uint64_t v = 0;
        std::memcpy(&v, value, 8);
        return out.writeU64(v);
    }
    }
}

// Appends one value of `size` bytes in host order.
bool readNumber(WvxletInput& in, std::size_t size, std::vector<char>& packed) {
    char bytes[8] = {};
    switch (size) {
    case 1: {
        std::uint8_t v = 0;
        if (!in.readU8(v))
            return false;
        std::memcpy(bytes, &v, 1);
        break;
    }
    case 2: {
        std::uint16_t v = 0;
        if (!in.readU16(v))
            return false;
        std::memcpy(bytes, &v, 2);
        break;
    }
    case 4: {
        std::uint32_t v = 0;
        if (!in.readU32(v))
            return false;
        std::memcpy(bytes, &v, 4);
        break;
    }
    // An 8-byte value is read as two big-endian halves, high word first, and joined; for example
    // halves 0x00000001 and 0x00000002 give 0x0000000100000002.
    default: {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (!in.readU32(high) || !in.readU32(low))
            return false;
        const std::uint64_t v = (std::uint64_t(high) << 32) | low;
        std::memcpy(bytes, &v, 8);
        break;
    }
    }
    // Only `size` bytes of the 8-byte buffer are appended, so packed holds the values back to back
    // at their natural widths.
    packed.insert(packed.end(), bytes, bytes + size);
    return true;
}

bool readValue(WvxletInput& in, int valueType, std::vector<char>& packed) {
    if (valueType != PXMetadataAscii)
        return readNumber(in, metadataValueSize(valueType), packed);
    std::string text;
    if (!in.readString(text))
        return false;
    packed.insert(packed.end(), text.begin(), text.end());
    packed.push_back('\0');
    return true;
}

// Bytes of the packed values of the first `count` values.
std::size_t packedSizeOf(const std::vector<char>& packed, int valueType, std::uint64_t count) {
    // For numbers the size is count times the value width, e.g. 3 UInt16 values take 6 bytes;
    // texts are walked one NUL-terminated string at a time.
    if (valueType != PXMetadataAscii)
        return std::size_t(count * metadataValueSize(valueType));
    std::size_t size = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        size += std::strlen(packed.data() + size) + 1;
    return size;
}

int readRecord(WvxletInput& in, std::unique_ptr<PXIMetadataEntry>& entry) {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    int valueType = -1;
    std::vector<char> packed;
    if (!in.readU32(rows))
        return Status::WvxletPackageUnreadable;
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::uint32_t rowColumns = 0;
        if (!in.readU32(rowColumns))
            return Status::WvxletPackageUnreadable;
        // The first row's count stands for every row; each value takes at least its tag and a
        // byte, so the values must fit what is left before any is kept.
        if (row == 0) {
            columns = rowColumns;
            if (!in.holds(std::uint64_t(rows) * columns, 2))
                return Status::WvxletPackageUnreadable;
        }
        for (std::uint32_t column = 0; column < columns; ++column) {
            std::uint8_t tag = 0;
            if (!in.readU8(tag))
                return Status::WvxletPackageUnreadable;
            // The first value's tag fixes the type used for every value in the record.
            if (valueType < 0 && (valueType = typeOf(tag)) < 0)
                return Status::WvxletPackageUnreadable;
            if (!readValue(in, valueType, packed))
                return Status::WvxletPackageUnreadable;
        }
    }
    std::string name;
    std::uint8_t shape = 0;
    std::uint32_t trailing = 0;
    // The trailing column and row counts are read only to step past them; the counts before the
    // values stand.
    if (!in.readString(name) || !in.readU8(shape) || !in.readU32(trailing) ||
        !in.readU32(trailing) || columns > INT_MAX || rows > INT_MAX)
        return Status::WvxletPackageUnreadable;
    // A record with no rows has no tag to go by and is taken as UInt8.
    if (valueType < 0)
        valueType = PXMetadataUInt8;
    // A text is always a single value.
    if (valueType == PXMetadataAscii && (rows != 1 || columns != 1))
        return Status::WvxletPackageUnreadable;
    std::vector<int> dimensions;
    std::uint64_t kept = std::uint64_t(rows) * columns;
    // A scalar keeps only the first value: a record of 2 rows of 3 keeps 1 value and dimensions
    // {1}; with no values at all it is unreadable.
    if (shape == kShapeScalar) {
        if (kept == 0)
            return Status::WvxletPackageUnreadable;
        dimensions = {1};
        kept = 1;
    } else if (shape == kShapeVector) {
        // A vector keeps the first row, so 3 rows of 4 give dimensions {4} and 4 values; the other
        // rows are cut off by the resize below.
        dimensions = {int(columns)};
        kept = rows == 0 ? 0 : columns;
        if (kept != columns)
            return Status::WvxletPackageUnreadable;
    } else if (shape == kShapeArray) {
        // An array keeps every value, with dimensions listed columns first, as the writer reads
        // them back from dimensions[0] and [1].
        dimensions = {int(columns), int(rows)};
    } else {
        return Status::WvxletPackageUnreadable;
    }
    packed.resize(packedSizeOf(packed, valueType, kept));
    entry = std::make_unique<PXIMetadataEntry>(name, valueType, std::move(packed),
                                               int(dimensions.size()), dimensions.data());
    return Status::Ok;
}

} // namespace

bool writeWvxletMetadataRecord(PXBigEndianStream& out, const PXIMetadataEntry& entry) {
    const int tag = tagOf(entry.valueType());
    int numDimensions = 0;
    const int* dimensions = nullptr;
    const char* data = static_cast<const char*>(entry.arrayData(numDimensions, dimensions));
    // Only listed types with one or two dimensions can be written; one dimension is written as a
    // single row.
    if (tag < 0 || numDimensions < 1 || numDimensions > 2)
        return false;
    const auto columns = std::uint32_t(dimensions[0]);
    const auto rows = numDimensions == 2 ? std::uint32_t(dimensions[1]) : 1u;
    const bool text = entry.valueType() == PXMetadataAscii;
    if (text && (rows != 1 || columns != 1))
        return false;
    // Two dimensions are always written as an array; with one, the entry's own scalar flag picks
    // scalar or vector.
    const std::uint8_t shape = numDimensions == 2 ? kShapeArray
                               : entry.isScalar() ? kShapeScalar
                                                  : kShapeVector;
    const std::size_t size = metadataValueSize(entry.valueType());
    if (!out.writeU32(rows))
        return false;
    for (std::uint32_t row = 0; row < rows; ++row) {
        if (!out.writeU32(columns))
            return false;
        for (std::uint32_t column = 0; column < columns; ++column) {
            // Values sit row by row: with 4 columns of UInt16, row 1 column 2 starts at (1*4+2)*2
            // = 12 bytes.
            const char* value = data + (std::size_t(row) * columns + column) * size;
            if (!out.writeU8(std::uint8_t(tag)))
                return false;
            // For text the entry's data at that slot holds a pointer to the string, and the string
            // it points to is written.
            if (text ? !writeWvxletString(out, *reinterpret_cast<const char* const*>(value))
                     : !writeNumber(out, value, size))
                return false;
        }
    }
    return writeWvxletString(out, entry.name()) && out.writeU8(shape) && out.writeU32(columns) &&
           out.writeU32(rows);
}

int readWvxletMetadataRecord(WvxletInput& in, std::unique_ptr<PXIMetadataEntry>& entry) {
    // The entry is cleared first and readRecord sets it only once the whole record is read, so any
    // failure leaves it empty.
    entry.reset();
    const int status = statusOf([&] { return readRecord(in, entry); });
    // Every status other than Ok and NoMemory from the read is reported as an unreadable package.
    if (status != Status::Ok && status != Status::NoMemory)
        return Status::WvxletPackageUnreadable;
    return status;
}

} // namespace Parvix
