#pragma once

#include "formats/oldimage/Image.h"

#include <cstdint>
#include <vector>

namespace Parvix {

class PXFilePath;
class PXIOStreamInf;

// A Windows bitmap loaded whole into memory and brought to 24 bits per pixel (blue, green, red;
// rows bottom-up, each a multiple of four bytes), with its palette as the lookup table. A
// palette of greys makes a one-band grey image (the first byte of each pixel), anything else
// RGB. Uncompressed 4-, 8-, 24- and 32-bit bitmaps are decoded, bottom-up or top-down, with the
// 40-byte header or the older 12-byte one, with or without the 14-byte file header.
class BMPImage : public Image {
public:
    // Status::ReaderFileNotOpened when the file cannot be read; Status::BmpHeaderInvalid for a
    // header no bitmap has; Status::BmpTruncated when the file ends before what its header
    // announces; Status::BmpOneBit for one bit per pixel; Status::BmpLoaderFailed for a pixel
    // encoding that is not decoded here.
    [[nodiscard]] int load(const PXFilePath& file);
    // The same from a stream at its start (size and name as the stream gives them).
    [[nodiscard]] int load(PXIOStreamInf& stream);

    void readRows8(const ImageRect& rect, std::uint8_t* output) override;

private:
    [[nodiscard]] int decode(PXIOStreamInf& stream, std::int64_t fileSize);

    std::vector<std::uint8_t> m_bits; // 24-bit rows, bottom row first
    std::uint64_t m_rowStride = 0;
};

} // namespace Parvix
