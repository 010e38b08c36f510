#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Parvix {

class PXIOStreamInf;

// TIFF field types (TIFF 6.0 and BigTIFF numbering).
enum PXTiffType : std::uint16_t {
    PXTiffByte = 1,
    PXTiffAscii = 2,
    PXTiffShort = 3,
    PXTiffLong = 4,
    PXTiffRational = 5,
    PXTiffSByte = 6,
    PXTiffUndefined = 7,
    PXTiffSShort = 8,
    PXTiffSLong = 9,
    PXTiffSRational = 10,
    PXTiffFloat = 11,
    PXTiffDouble = 12,
    PXTiffIfd = 13,
    PXTiffLong8 = 16,
    PXTiffSLong8 = 17,
    PXTiffIfd8 = 18,
};

// Bytes per value of a field type; 0 for a type this system does not know.
unsigned tiffTypeSize(unsigned type);

// One TIFF field: its values in host byte order.
class PXITiffEntry {
public:
    // count values of the type, copied from `data` when given, else zero. Throws
    // PXUtilException(Status::NoMemory) when they cannot be held.
    PXITiffEntry(std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                 const void* data = nullptr);

    std::uint16_t tag() const { return m_tag; }
    std::uint16_t type() const { return m_type; }
    std::uint64_t count() const { return m_count; }
    void setCount(std::uint64_t count) { m_count = count; }
    // Room for `count` values, keeping those that fit (the count is the caller's to set).
    // Throws PXUtilException(Status::NoMemory).
    void resize(std::uint64_t count);
    std::uint8_t* data() { return m_data.data(); }
    const std::uint8_t* data() const { return m_data.data(); }
    std::size_t dataSize() const { return m_data.size(); }

    // Value `index` as a double (rationals divided out); a quiet NaN for a type without numbers
    // or an index past the values.
    double valueAsDouble(std::uint64_t index) const;

private:
    std::uint16_t m_tag;
    std::uint16_t m_type;
    std::uint64_t m_count;
    std::vector<std::uint8_t> m_data;
};

// The fields of one TIFF directory in ascending tag order, at most one per tag.
class PXITiffDirectory {
public:
    PXITiffDirectory() = default;
    PXITiffDirectory(const PXITiffDirectory&) = delete;
    PXITiffDirectory& operator=(const PXITiffDirectory&) = delete;

    std::uint64_t count() const { return m_entries.size(); }
    std::span<const std::unique_ptr<PXITiffEntry>> entries() const { return m_entries; }
    PXITiffEntry* find(std::uint16_t tag) const;
    // Takes the entry over; one already there for its tag is replaced. Answers 0.
    int insert(std::unique_ptr<PXITiffEntry> entry);

    // The header and first directory of the TIFF or BigTIFF that starts at position 0 of the
    // stream. Status::Failure for a header that is neither; Status::TiffDirectoryTruncated for a
    // short read, an unreachable offset or a count larger than the stream can hold (checked before
    // anything is allocated); the stream's error when the seek to the directory fails;
    // Status::NoMemory. Entries read before a failure stay.
    [[nodiscard]] int read(PXIOStreamInf& stream);

private:
    std::vector<std::unique_ptr<PXITiffEntry>> m_entries;
};

} // namespace Parvix
