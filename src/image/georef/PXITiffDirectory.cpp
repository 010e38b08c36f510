/*
 * Reads the header and first directory of a classic TIFF or BigTIFF from a stream into entries
 * kept sorted by tag, with every field's values turned into host byte order. TiffInput wraps the
 * stream: it reverses each number when the file's byte order differs from the host's, and it
 * bounds every offset and length by the stream's size. read checks the header, seeks to the
 * directory and, for each entry, reads tag, type and count, takes the values inline or from their
 * offset, and inserts the entry. find and insert both binary-search one vector, so it must stay in
 * ascending tag order.
 */
#include "image/georef/PXITiffDirectory.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/stream/PXStreamOperations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Parvix {

// A type with no case here gives 0. read then stores such an entry with its count but no bytes,
// and valueAsDouble answers NaN for it.
unsigned tiffTypeSize(unsigned type) {
    switch (type) {
    case PXTiffByte:
    case PXTiffAscii:
    case PXTiffSByte:
    case PXTiffUndefined:
        return 1;
    case PXTiffShort:
    case PXTiffSShort:
        return 2;
    case PXTiffLong:
    case PXTiffSLong:
    case PXTiffFloat:
    case PXTiffIfd:
        return 4;
    case PXTiffRational:
    case PXTiffSRational:
    case PXTiffDouble:
    case PXTiffLong8:
    case PXTiffSLong8:
    case PXTiffIfd8:
        return 8;
    default:
        return 0;
    }
}

namespace {

// Throws NoMemory when count * size would overflow size_t; for 8-byte values, any count above max
// / 8 throws. An unknown type gives 0 bytes whatever the count.
std::size_t byteCount(unsigned type, std::uint64_t count) {
    const unsigned size = tiffTypeSize(type);
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        throw PXUtilException(Status::NoMemory);
    return static_cast<std::size_t>(count * size);
}

// memcpy reads from any byte position of the buffer, so the values need no alignment.
template <class T>
T load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A trailing group shorter than `width` (bytes not a multiple of it) is left as it is.
void swapEach(std::uint8_t* data, std::size_t bytes, unsigned width) {
    for (std::size_t at = 0; at + width <= bytes; at += width)
        std::reverse(data + at, data + at + width);
}

// Values of the file's byte order into host order.
void toHostOrder(unsigned type, std::uint8_t* data, std::size_t bytes) {
    // Rationals are reversed as two 4-byte halves, so numerator and denominator each keep their
    // place. Byte, ASCII, undefined and unknown types are left untouched.
    switch (type) {
    case PXTiffShort:
    case PXTiffSShort:
        swapEach(data, bytes, 2);
        break;
    case PXTiffLong:
    case PXTiffSLong:
    case PXTiffFloat:
    case PXTiffIfd:
    case PXTiffRational:
    case PXTiffSRational:
        swapEach(data, bytes, 4);
        break;
    case PXTiffDouble:
    case PXTiffLong8:
    case PXTiffSLong8:
    case PXTiffIfd8:
        swapEach(data, bytes, 8);
        break;
    default:
        break;
    }
}

// Reads numbers in the file's byte order; every count is checked against the stream's size.
class TiffInput {
public:
    TiffInput(PXIOStreamInf& stream, std::int64_t size) : m_stream(stream), m_size(size) {}

    void setSwapped(bool swapped) { m_swapped = swapped; }
    bool swapped() const { return m_swapped; }

    // The stream's read takes a 32-bit count, so large requests go in chunks of at most 2^30
    // bytes. Any short chunk fails the whole call, and a count of 0 succeeds without reading.
    bool bytes(void* out, std::size_t count) {
        auto* p = static_cast<std::uint8_t*>(out);
        while (count > 0) {
            const std::uint32_t chunk =
                static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 30));
            if (m_stream.read(p, chunk) != chunk)
                return false;
            p += chunk;
            count -= chunk;
        }
        return true;
    }
    template <class T>
    bool number(T& value) {
        if (!bytes(&value, sizeof value))
            return false;
        if (m_swapped)
            std::reverse(reinterpret_cast<std::uint8_t*>(&value),
                         reinterpret_cast<std::uint8_t*>(&value) + sizeof value);
        return true;
    }
    // An unsigned number of 4 (classic) or 8 (BigTIFF) bytes.
    bool wide(std::uint64_t& value, bool big) {
        if (big)
            return number(value);
        std::uint32_t narrow = 0;
        if (!number(narrow))
            return false;
        value = narrow;
        return true;
    }
    // Whether `length` bytes starting at `offset` lie inside the stream.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        const auto size = static_cast<std::uint64_t>(m_size);
        return offset <= size && length <= size - offset;
    }
    // An offset past the end is rejected before the cast, which would turn a huge value negative.
    bool seekTo(std::uint64_t offset) {
        return offset <= static_cast<std::uint64_t>(m_size) &&
               m_stream.seek(static_cast<std::int64_t>(offset), PXSeekBegin) == Status::Ok;
    }

private:
    PXIOStreamInf& m_stream;
    std::int64_t m_size;
    bool m_swapped = false;
};

} // namespace

PXITiffEntry::PXITiffEntry(std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                           const void* data)
    : m_tag(tag), m_type(type), m_count(count) {
    // byteCount may throw NoMemory for an overflowing count; throwingNoMemory wraps the allocation
    // itself. Without `data`, resize leaves the bytes zero.
    throwingNoMemory([&] { m_data.resize(byteCount(type, count)); });
    if (data && !m_data.empty())
        std::memcpy(m_data.data(), data, m_data.size());
}

// m_count is left as it was; setCount has to follow so that valueAsDouble sees the new count.
void PXITiffEntry::resize(std::uint64_t count) {
    throwingNoMemory([&] { m_data.resize(byteCount(m_type, count)); });
}

double PXITiffEntry::valueAsDouble(std::uint64_t index) const {
    const unsigned size = tiffTypeSize(m_type);
    // Both m_count and the bytes actually held bound the index, since setCount and resize can
    // disagree.
    if (index >= m_count || size == 0 || index >= m_data.size() / size)
        return std::numeric_limits<double>::quiet_NaN();
    const std::uint8_t* p = m_data.data() + index * size;
    switch (m_type) {
    case PXTiffByte:
        return load<std::uint8_t>(p);
    case PXTiffSByte:
        return load<std::int8_t>(p);
    case PXTiffShort:
        return load<std::uint16_t>(p);
    case PXTiffSShort:
        return load<std::int16_t>(p);
    case PXTiffLong:
        return load<std::uint32_t>(p);
    case PXTiffSLong:
        return load<std::int32_t>(p);
    case PXTiffRational:
        // A zero denominator follows IEEE division: an infinity, or NaN for 0/0.
        return double(load<std::uint32_t>(p)) / double(load<std::uint32_t>(p + 4));
    case PXTiffSRational:
        return double(load<std::int32_t>(p)) / double(load<std::int32_t>(p + 4));
    case PXTiffFloat:
        return load<float>(p);
    case PXTiffDouble:
        return load<double>(p);
    // The 8-byte integer and offset types have a size but no case, so they give NaN as well.
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

PXITiffEntry* PXITiffDirectory::find(std::uint16_t tag) const {
    const auto it =
        std::lower_bound(m_entries.begin(), m_entries.end(), tag,
                         [](const auto& entry, std::uint16_t t) { return entry->tag() < t; });
    // Relies on m_entries being sorted by tag, which insert keeps.
    return it != m_entries.end() && (*it)->tag() == tag ? it->get() : nullptr;
}

int PXITiffDirectory::insert(std::unique_ptr<PXITiffEntry> entry) {
    const std::uint16_t tag = entry->tag();
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), tag,
                                     [](const auto& e, std::uint16_t t) { return e->tag() < t; });
    // An entry with the same tag replaces the old one, which is destroyed, so there is at most one
    // entry per tag.
    if (it != m_entries.end() && (*it)->tag() == tag)
        *it = std::move(entry);
    else
        throwingNoMemory([&] { m_entries.insert(it, std::move(entry)); });
    return Status::Ok;
}

int PXITiffDirectory::read(PXIOStreamInf& stream) {
    const std::int64_t size = streamSize(stream);
    // A negative size means the stream could not be measured, and that counts as truncated.
    if (size < 0 || stream.seek(0, PXSeekBegin) != Status::Ok)
        return Status::TiffDirectoryTruncated;
    TiffInput in(stream, size);

    char order[2];
    if (!in.bytes(order, 2))
        return Status::TiffDirectoryTruncated;
    // "II" marks a little-endian file and "MM" a big-endian one; any other pair is not TIFF.
    if (order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        return Status::Failure;
    const bool fileBigEndian = order[0] == 'M';
    // Numbers are reversed only when the file's order differs from the host's.
    in.setSwapped(fileBigEndian != (std::endian::native == std::endian::big));

    std::uint16_t version = 0;
    if (!in.number(version))
        return Status::TiffDirectoryTruncated;
    // 42 is classic TIFF and 43 is BigTIFF.
    if (version != 42 && version != 43)
        return Status::Failure;
    const bool big = version == 43;
    // A BigTIFF header goes on with offset size 8 and a reserved zero word.
    if (big) {
        std::uint16_t offsetSize = 0;
        std::uint16_t zero = 0;
        if (!in.number(offsetSize) || !in.number(zero))
            return Status::TiffDirectoryTruncated;
        if (offsetSize != 8 || zero != 0)
            return Status::Failure;
    }
    std::uint64_t directory = 0;
    if (!in.wide(directory, big))
        return Status::TiffDirectoryTruncated;
    // A directory offset equal to the size passes this check; reading the count there then fails
    // as a short read.
    if (!in.holds(directory, 0))
        return Status::TiffDirectoryTruncated;
    // The stream's own error is preferred when it sets one.
    if (stream.seek(static_cast<std::int64_t>(directory), PXSeekBegin) != Status::Ok) {
        const int error = stream.lastError();
        return error != Status::Ok ? error : Status::TiffDirectoryTruncated;
    }

    std::uint64_t entryCount = 0;
    if (big) {
        if (!in.number(entryCount))
            return Status::TiffDirectoryTruncated;
    } else {
        std::uint16_t narrow = 0;
        if (!in.number(narrow))
            return Status::TiffDirectoryTruncated;
        entryCount = narrow;
    }
    // A classic entry is tag 2 + type 2 + count 4 + value-or-offset 4 = 12 bytes. BigTIFF uses 2 +
    // 2 + 8 + 8 = 20.
    const std::uint64_t countSize = big ? 8 : 2;
    const std::uint64_t entrySize = big ? 20 : 12;
    const std::uint64_t fieldSize = big ? 8 : 4;
    const std::uint64_t first = directory + countSize;
    // The entry count is bounded before anything is allocated. For a classic file of 1000 bytes
    // with the directory at 8, first = 10, so at most 990 / 12 = 82 entries.
    if (!in.holds(first, 0) || entryCount > (std::uint64_t(size) - first) / entrySize)
        return Status::TiffDirectoryTruncated;

    // Under statusOf, a NoMemory thrown by byteCount or by an allocation becomes the returned
    // status. Entries already inserted remain.
    return statusOf([&] {
        for (std::uint64_t i = 0; i < entryCount; ++i) {
            // Each entry is found by its absolute position, because reading an out-of-line value
            // moves the stream elsewhere.
            const std::uint64_t at = first + i * entrySize;
            std::uint16_t tag = 0;
            std::uint16_t type = 0;
            std::uint64_t count = 0;
            if (!in.seekTo(at) || !in.number(tag) || !in.number(type) || !in.wide(count, big))
                return Status::TiffDirectoryTruncated;
            const unsigned typeSize = tiffTypeSize(type);
            // Bounding count by size / typeSize keeps count * typeSize from overflowing. For SHORT
            // in a 1000-byte file, the count can be at most 500.
            if (typeSize != 0 && count > std::uint64_t(size) / typeSize)
                return Status::TiffDirectoryTruncated;
            const std::uint64_t length = count * typeSize;
            // Values that fit in the 4- or 8-byte field are read in place, right after the count;
            // otherwise the field holds their offset.
            if (length > fieldSize) {
                std::uint64_t offset = 0;
                if (!in.wide(offset, big))
                    return Status::TiffDirectoryTruncated;
                if (!in.holds(offset, length) || !in.seekTo(offset))
                    return Status::TiffDirectoryTruncated;
            }
            auto entry = std::make_unique<PXITiffEntry>(tag, type, count);
            // Only dataSize bytes are read in place, and the rest of the field is skipped by the
            // seek to the next entry.
            if (!in.bytes(entry->data(), entry->dataSize()))
                return Status::TiffDirectoryTruncated;
            if (in.swapped())
                toHostOrder(type, entry->data(), entry->dataSize());
            if (!in.seekTo(at + entrySize))
                return Status::TiffDirectoryTruncated;
            (void)insert(std::move(entry));
        }
        return Status::Ok;
    });
}

} // namespace Parvix
