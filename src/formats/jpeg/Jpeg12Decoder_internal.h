#pragma once

#include "formats/png/GdalLibrary.h"

#include <cstdint>

namespace Parvix {

class PXIBandBuffer;

// 12-bit JPEG through GDAL's JPEG driver, which carries a 12-bit libjpeg (the system's is 8-bit
// only). Samples arrive as 16-bit values of 0 to 4095.
class Jpeg12Decoder {
public:
    // 0, or Status::JpegDecodeFailed when GDAL's JPEG driver cannot open the file as 12-bit.
    [[nodiscard]] int open(const char* path);
    void close() { m_dataset.reset(); }

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    int components() const { return m_components; }

    // Rows [firstRow, firstRow + rows) and columns [firstColumn, firstColumn + columns) of every
    // component into the strip's bands. A sample above 4095 (a damaged file) is clamped, so it
    // never reaches the pipeline as 16-bit noise. Status::JpegDecodeFailed on a GDAL failure.
    [[nodiscard]] int read(PXIBandBuffer& strip, std::uint32_t firstRow, std::uint32_t rows,
                           std::uint32_t firstColumn, std::uint32_t columns, bool invert);

private:
    GdalDataset m_dataset;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_components = 0;
    bool m_cmyk = false;
};

// The samples of 12-bit JPEG stop at 4095; anything above is damage.
inline constexpr std::uint32_t kJpeg12Bits = 12;
inline constexpr std::uint16_t kJpeg12Max = (1u << kJpeg12Bits) - 1;

// A decoded row as delivered: samples above 4095 clamped, then (for Adobe CMYK) inverted.
void finishTwelveBitRow(std::uint16_t* row, std::uint32_t count, bool invert);

} // namespace Parvix
