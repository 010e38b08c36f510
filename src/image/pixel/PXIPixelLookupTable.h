#pragma once

#include "image/pixel/PXIPixel.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Parvix {

// A palette: the pixel part is the layout of one entry; the entries are one block stored band
// after band (all entries' band 0, then all entries' band 1, ...), each value in the layout's
// common sample type. Readers that expand palette indexes read the block directly.
class PXIPixelLookupTable : public PXIPixel {
public:
    // A copy of the layout and a zero-filled block; throws PXUtilException(Status::NoMemory)
    // when the block cannot be had.
    PXIPixelLookupTable(const PXIPixel& entryLayout, std::uint32_t entryCount);
    PXIPixelLookupTable(const PXIPixelLookupTable& other);
    // The block's size follows the layout; assignment would let the two drift apart.
    PXIPixelLookupTable& operator=(const PXIPixelLookupTable&) = delete;
    ~PXIPixelLookupTable() override = default;

    std::uint32_t entryCount() const { return m_entryCount; }
    // entryCount x bands x bytes of the common sample type (0 for bands of mixed types).
    std::uint64_t tableSizeBytes() const;
    // Size of the block held now; equal to tableSizeBytes() unless a new block failed.
    std::size_t entriesSizeBytes() const { return m_entriesSize; }
    const std::uint8_t* entries() const { return m_entries.get(); }
    std::uint8_t* entries() { return m_entries.get(); }

    // A new zero-filled block of the table's size, filled from `data` when given.
    // Status::NoMemory when memory runs out; the old block is then kept.
    [[nodiscard]] int allocateEntries(const void* data = nullptr);
    // Copies the table's size in bytes from `data`; nothing when `data` or the block is missing.
    void setEntries(const void* data);

private:
    std::uint32_t m_entryCount;
    std::unique_ptr<std::uint8_t[]> m_entries;
    std::size_t m_entriesSize = 0;
};

} // namespace Parvix
