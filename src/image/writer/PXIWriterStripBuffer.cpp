/*
 * Keeps one byte block per band for the strips of a write. Each reserve sizes the blocks from the
 * layout's sample sizes, and the blocks are handed out as an array of band pointers.
 */
#include "image/writer/PXIWriterStripBuffer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/pixel/PXISample.h"

#include <limits>

namespace Parvix {

PXIWriterStripBuffer::PXIWriterStripBuffer(const PXIPixel& layout) : m_layout(layout) {
    throwingNoMemory([&] {
        m_bands.resize(layout.numBands());
        m_bandData.assign(layout.numBands(), nullptr);
    });
}

bool PXIWriterStripBuffer::reserve(std::uint64_t pixels) {
    m_grown = false;
    bool allHeld = true;
    for (std::uint16_t band = 0; band < bandCount(); ++band) {
        PXByteBuffer& bytes = m_bands[band];
        const std::uint64_t sampleBytes = m_layout.sample(band).numBytes();
        // Checked before anything is allocated: a size that does not fit is refused, not cut.
        const bool fits =
            sampleBytes == 0 || pixels <= std::numeric_limits<std::uint32_t>::max() / sampleBytes;
        // Limit example: 8-byte samples allow at most 4294967295 / 8 = 536870911 pixels. At
        // 536870912 pixels that band's pointer becomes null, while the other bands are still
        // sized.
        const bool held = fits && bytes.resize(static_cast<std::uint32_t>(pixels * sampleBytes));
        m_grown = m_grown || bytes.grew();
        m_bandData[band] = held ? bytes.data() : nullptr;
        allHeld = allHeld && held;
    }
    return allHeld;
}

void PXIWriterStripBuffer::fillBytes(std::uint8_t value) {
    for (PXByteBuffer& bytes : m_bands)
        bytes.fill(value);
}

} // namespace Parvix
