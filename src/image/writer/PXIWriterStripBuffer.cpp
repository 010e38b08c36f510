#include "image/writer/PXIWriterStripBuffer.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/pixel/PXISample.h"

#include <limits>
#include <new>

namespace Parvix {

PXIWriterStripBuffer::PXIWriterStripBuffer(const PXIPixel& layout) try
    : m_layout(layout), m_bands(layout.numBands()), m_bandData(layout.numBands(), nullptr) {
} catch (const std::bad_alloc&) {
    throw PXUtilException(Status::NoMemory);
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
