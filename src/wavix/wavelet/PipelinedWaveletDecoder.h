#pragma once

#include "core/IntRect.h"
#include "image/pixel/PXSampleType.h"
#include "wavix/wavelet/BandLineSource.h"
#include "wavix/wavelet/Pipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// How one selected component is written: its sample type and, for floats, the scale and offset
// of that band (the band's own pair, whatever its position in the request).
struct WaveletOutput {
    PXSampleType type = PXSampleTypeUInt8;
    float scale = 1.0f;
    float offset = 0.0f;
};

// Where a strip goes: per component the address of the strip's first sample, and the distances
// in bytes between rows and between samples of a row (interleaved or separate planes alike).
struct WaveletStrip {
    std::byte* const* components = nullptr;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t sampleStride = 0;
};

// Decodes one scene strip by strip from the top: synthesis to the scene's level, then
// conversion of the 32-bit rows to each component's sample type.
class PipelinedWaveletDecoder {
public:
    struct Scene {
        IntRect rect;           // at the scene's level
        int steps = 0;          // synthesis steps n, the scene's resolution
        int skipped = 0;        // levels above it (negative: magnified beyond the image)
        std::int64_t width = 0; // of the image at the scene's level
        std::int64_t height = 0;
        std::vector<WaveletOutput> outputs; // one per selected component
    };

    // 2009 when the pipe cannot be built (level 2 samples or less wide or tall, no component,
    // rect outside the level, a sample type with no conversion); 2012 on no memory.
    [[nodiscard]] static int create(const Scene& scene, BandLineSource& source,
                                    std::unique_ptr<PipelinedWaveletDecoder>& out);
    virtual ~PipelinedWaveletDecoder();
    PipelinedWaveletDecoder(const PipelinedWaveletDecoder&) = delete;
    PipelinedWaveletDecoder& operator=(const PipelinedWaveletDecoder&) = delete;

    // Allocates the row buffers and makes the first row. minimum and maximum bound integer
    // outputs.
    [[nodiscard]] int setUp(int stripHeight, std::int32_t minimum, std::int32_t maximum);
    // Fills the strip: the scene's columns, rows continuing from the last strip. After a failure
    // every later call answers that failure.
    [[nodiscard]] int produceRows(const IntRect& strip, const WaveletStrip& buffer);
    int release();

    class Key {
        friend class PipelinedWaveletDecoder;
        Key() = default;
    };
    PipelinedWaveletDecoder(Key, const Scene& scene, std::unique_ptr<Pipe> pipe);

private:
    void convertRows(const WaveletStrip& buffer, std::int64_t stripRow) const;

    Scene m_scene;
    std::unique_ptr<Pipe> m_pipe;
    int m_stripHeight = 0;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 0;
    std::vector<std::vector<std::int32_t>> m_rows; // one scene row per component
    std::vector<std::int32_t*> m_rowPointers;
    std::int64_t m_nextRow = 0; // scene row the next strip starts at
    bool m_rowReady = false;    // m_rows hold m_nextRow
    int m_failure = 0;
};

} // namespace Parvix
