#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

// The value type code of a metadata entry. No other code is a value type: 0, 7, 8 and codes
// above 11 have no size and no part of the system makes entries of them.
enum PXIMetadataValueType : int {
    PXMetadataUInt8 = 1,
    PXMetadataInt8 = 2,
    PXMetadataUInt16 = 3,
    PXMetadataInt16 = 4,
    PXMetadataUInt32 = 5,
    PXMetadataInt32 = 6,
    PXMetadataFloat32 = 9,
    PXMetadataFloat64 = 10,
    // NUL-terminated texts; the data is an array of `const char*`, one per value.
    PXMetadataAscii = 11,
};

// Bytes per value of a value type (a string reference for ASCII), 0 for a code that is no type.
std::size_t metadataValueSize(int valueType);

// A named, typed array of values with one or more dimensions. Numeric values are kept in host
// byte order; texts are owned copies. An entry made with no dimensions is a scalar (one dimension
// of length 1); every entry, whatever its shape, is an array.
//
// The constructors copy everything they are given and throw PXUtilException(Status::NoMemory) when
// memory runs out, Status::NullArgument when data is missing for values that need it (or a text is
// null) or the tag has no name, and Status::OutOfRange for a negative dimension.
class PXIMetadataEntry {
public:
    // `data` holds the product of the dimensions values in row order; for ASCII it points to an
    // array of `const char*`.
    PXIMetadataEntry(std::string_view name, int valueType, const void* data, int numDimensions,
                     const int* dimensions);
    PXIMetadataEntry(std::string_view name, int valueType, const void* value);
    PXIMetadataEntry(std::string_view name, int valueType, const void* values, int length);
    // The same, named by the tag table's name for the tag.
    PXIMetadataEntry(int tag, int valueType, const void* data, int numDimensions,
                     const int* dimensions);
    PXIMetadataEntry(int tag, int valueType, const void* value);
    PXIMetadataEntry(int tag, int valueType, const void* values, int length);

    // Takes over values already laid out as an entry keeps them: numbers in host order, or for
    // ASCII every text with its terminating zero, one after the other. Values that do not fill the
    // shape exactly throw PXUtilException(Status::OutOfRange).
    PXIMetadataEntry(std::string_view name, int valueType, std::vector<char>&& packed,
                     int numDimensions, const int* dimensions);

    PXIMetadataEntry(const PXIMetadataEntry& other);
    // Takes the other's blocks; the texts keep their addresses. The other is left fit only to be
    // destroyed.
    PXIMetadataEntry(PXIMetadataEntry&& other) noexcept = default;
    PXIMetadataEntry& operator=(const PXIMetadataEntry&) = delete;
    ~PXIMetadataEntry() = default;

    const std::string& name() const { return m_name; }
    int valueType() const { return m_valueType; }

    bool isScalar() const { return m_dimensions.size() == 1 && m_dimensions[0] == 1; }
    bool isVector() const { return m_dimensions.size() == 1; }
    bool isArray() const { return true; }

    // The single value of a scalar, else null.
    const void* scalarData() const;
    // The values of a vector and their number, else null with length untouched.
    const void* vectorData(int& length) const;
    // The values, the number of dimensions and their lengths, for every shape.
    const void* arrayData(int& numDimensions, const int*& dimensions) const;
    // Value size times the number of values; 0 for a code that is no type.
    std::size_t dataSize() const;

private:
    void assignShape(int valueType, int numDimensions, const int* dimensions);
    void assign(int valueType, const void* data, int numDimensions, const int* dimensions);
    void pointAtTexts();
    const void* data() const;

    std::string m_name;
    int m_valueType = 0;
    std::vector<int> m_dimensions;
    std::uint64_t m_valueCount = 0;
    // Numeric values, or every text one after the other, each with its terminating zero.
    std::vector<char> m_bytes;
    // For ASCII: one pointer per value into m_bytes.
    std::vector<const char*> m_texts;
};

} // namespace Parvix
