/*
 * Owns a palette's entry block beside the PXIPixel layout it inherits. Every block comes from
 * allocateEntries, which sizes it from tableSizeBytes and swaps it in only after it is allocated,
 * so entriesSizeBytes names the block actually held.
 */
#include "image/pixel/PXIPixelLookupTable.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Parvix {

PXIPixelLookupTable::PXIPixelLookupTable(const PXIPixel& entryLayout, std::uint32_t entryCount)
    : PXIPixel(entryLayout), m_entryCount(entryCount) {
    if (allocateEntries() != Status::Ok)
        throw PXUtilException(Status::NoMemory);
}

PXIPixelLookupTable::PXIPixelLookupTable(const PXIPixelLookupTable& other)
    : PXIPixel(other), m_entryCount(other.m_entryCount) {
    if (allocateEntries() != Status::Ok)
        throw PXUtilException(Status::NoMemory);
    // The sizes can differ when the source's last allocateEntries failed and it still holds an
    // older block; copying the smaller of the two stays inside both blocks.
    if (other.m_entries)
        std::memcpy(m_entries.get(), other.m_entries.get(),
                    std::min(m_entriesSize, other.m_entriesSize));
}

// Example: 256 entries of three UInt8 bands give 256 x 3 x 1 = 768 bytes.
std::uint64_t PXIPixelLookupTable::tableSizeBytes() const {
    // At most 2^32 x 2^16 x 8: no overflow in 64 bits.
    return std::uint64_t(m_entryCount) * numBands() * sampleTypeBytes(sampleType());
}

int PXIPixelLookupTable::allocateEntries(const void* data) {
    const std::uint64_t size = tableSizeBytes();
    // Where size_t is 32 bits, a table over 4 GiB cannot be addressed, so this fails before new
    // could see a truncated size.
    if (size > std::numeric_limits<std::size_t>::max())
        return Status::NoMemory;
    // The trailing () zero-fills the block; a size of 0 still yields a non-null array, so an empty
    // table succeeds with m_entriesSize 0.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]());
    if (!block)
        return Status::NoMemory;
    if (data && size > 0)
        std::memcpy(block.get(), data, size);
    m_entries = std::move(block);
    m_entriesSize = static_cast<std::size_t>(size);
    return Status::Ok;
}

void PXIPixelLookupTable::setEntries(const void* data) {
    if (data && m_entries && m_entriesSize > 0)
        std::memcpy(m_entries.get(), data, m_entriesSize);
}

} // namespace Parvix
