#pragma once

#include "image/writer/PXIGeoFileImageWriter.h"

#include <cstdint>
#include <vector>

namespace Parvix {

// Writes a scene as an uncompressed Windows bitmap: 8-bit grey with a grey palette, or 24-bit
// colour. Rows are stored bottom-up while strips come top-down, so the file gets its final size
// first and each strip's rows go into their places counted from the end of the pixel rows.
class BMPImageWriter : public PXIGeoFileImageWriter {
public:
    BMPImageWriter() : PXIGeoFileImageWriter(true) {}
    ~BMPImageWriter() override;

    // Unsigned 8-bit grey or RGB without alpha (Status::WriterSampleUnsupported,
    // Status::WriterColorUnsupported); an RGB image is read through a band select that gives
    // blue, green, red.
    [[nodiscard]] int initialize(PXIImageStage* image);

    // Status::WriterSceneTooLarge (before the output is opened) for a file of 2^32 bytes or
    // more; then opens the output, gives it its final size and writes the headers.
    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    [[nodiscard]] int writeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;

private:
    [[nodiscard]] int writeHeaders(PXIOStreamInf& stream, std::uint32_t width,
                                   std::uint32_t height);

    std::uint64_t m_rowBytes = 0;
    std::uint64_t m_paddedRowBytes = 0;
    std::uint64_t m_pixelOffset = 0;
    std::uint64_t m_pixelBytes = 0;
    // Bytes of rows written so far, counted from the end of the pixel rows.
    std::uint64_t m_rowsWritten = 0;
    std::vector<std::uint8_t> m_stripBuffer;
};

} // namespace Parvix
