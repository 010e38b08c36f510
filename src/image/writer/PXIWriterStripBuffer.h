#pragma once

#include "image/pixel/PXIPixel.h"
#include "support/stream/PXByteBuffer.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// The strip store of a write: one growable byte block per band of the pixel layout, kept from
// strip to strip so that equal strips reuse their memory.
class PXIWriterStripBuffer {
public:
    // Throws PXUtilException(Status::NoMemory) without memory.
    explicit PXIWriterStripBuffer(const PXIPixel& layout);
    PXIWriterStripBuffer(const PXIWriterStripBuffer&) = delete;
    PXIWriterStripBuffer& operator=(const PXIWriterStripBuffer&) = delete;

    // Sizes every band for `pixels` samples of its type. True when every band then holds a
    // block; false also when a band would reach 2^32 bytes.
    [[nodiscard]] bool reserve(std::uint64_t pixels);
    // Sets every byte in use of every band.
    void fillBytes(std::uint8_t value);

    const PXIPixel& layout() const { return m_layout; }
    std::uint16_t bandCount() const { return m_layout.numBands(); }
    // The data of each band as of the last reserve (null for a band without a block).
    void* const* bandData() const { return m_bandData.data(); }
    // True when the last reserve had to grow any band.
    bool grown() const { return m_grown; }

private:
    PXIPixel m_layout;
    std::vector<PXByteBuffer> m_bands;
    std::vector<void*> m_bandData;
    bool m_grown = false;
};

} // namespace Parvix
