/*
 * Decodes an uncompressed BMP file or stream into an in-memory buffer of 24-bit blue, green, red
 * triples, rows stored bottom-up and padded to four bytes. load finds the source and runs decode.
 * decode checks the 12-byte or 40-byte header against the file size before sizing anything, reads
 * any palette, and expands 4-, 8-, 24- and 32-bit pixels into triples. readRows8, which needs a
 * successful decode first, serves rectangles as planar 8-bit bands, one band for a palette whose
 * every entry is grey and three otherwise.
 */
#include "formats/bmp/BMPImage.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"
#include "support/util/PXStatusDetail.h"

#include <algorithm>
#include <cstring>

namespace Parvix {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;

std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Reads in pieces of at most 2^30 bytes so each count fits a uint32_t; it returns false at the
// first short read, leaving the buffer partly filled.
bool readExactly(PXIOStreamInf& stream, void* buffer, std::uint64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const auto part = std::uint32_t(std::min<std::uint64_t>(count, 1u << 30));
        if (stream.read(out, part) != part)
            return false;
        out += part;
        count -= part;
    }
    return true;
}

// What the header says, in the 40-byte form.
struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    bool core = false;
};

} // namespace

// Only an unopened stream or an unreadable decode gets the status detail and path; the file size
// is recorded only on success.
int BMPImage::load(const PXFilePath& file) {
    std::unique_ptr<PXIOStreamInf> stream = openFileStream(file, "rb");
    int status = Status::ReaderFileNotOpened;
    if (stream)
        status = decode(*stream, streamSize(*stream));
    if (status == Status::ReaderFileNotOpened) {
        pushStatusDetail(status);
        addStatusDetailPath(file);
    }
    if (!status)
        m_fileSize = pathFileSize(file);
    return status;
}

// Unlike the path form, the size is recorded whatever decode returns, and no status detail is
// added.
int BMPImage::load(PXIOStreamInf& stream) {
    const int status = decode(stream, streamSize(stream));
    m_fileSize = streamSize(stream);
    return status;
}

int BMPImage::decode(PXIOStreamInf& stream, std::int64_t fileSize) {
    constexpr int unreadable = Status::ReaderFileNotOpened;
    constexpr int invalid = Status::BmpHeaderInvalid;
    constexpr int truncated = Status::BmpTruncated;
    if (fileSize < 0 || stream.seek(0, PXSeekBegin) != 0)
        return unreadable;
    std::uint8_t fileHeader[14] = {};
    std::uint64_t bitsOffset = 0;
    if (!readExactly(stream, fileHeader, 14))
        return truncated;
    // With the "BM" signature, bytes 10 to 13 give the pixel data offset. Without it the stream is
    // rewound and read as a bare info header, and the offset becomes the position after the
    // palette.
    if (fileHeader[0] == 'B' && fileHeader[1] == 'M') {
        bitsOffset = u32(fileHeader + 10);
    } else if (stream.seek(0, PXSeekBegin) != 0) {
        return unreadable;
    }
    std::uint8_t info[kInfoHeaderSize] = {};
    // Kept so that a pixel offset pointing back into the headers can be refused further on.
    const std::uint64_t headerStart = std::uint64_t(stream.tell());
    if (!readExactly(stream, info, kCoreHeaderSize))
        return truncated;
    Header header;
    const std::uint32_t size = u32(info);
    // The core form has unsigned 16-bit width, a signed 16-bit height, and no compression or
    // colour count; the 40-byte form has signed 32-bit fields.
    if (size == kCoreHeaderSize) {
        header.core = true;
        header.width = u16(info + 4);
        header.height = std::int16_t(u16(info + 6));
        header.bitCount = u16(info + 10);
    } else if (size == kInfoHeaderSize) {
        if (!readExactly(stream, info + kCoreHeaderSize, kInfoHeaderSize - kCoreHeaderSize))
            return truncated;
        header.width = std::int32_t(u32(info + 4));
        header.height = std::int32_t(u32(info + 8));
        header.bitCount = u16(info + 14);
        header.compression = u32(info + 16);
        header.coloursUsed = u32(info + 32);
    } else {
        return invalid;
    }
    // Every field is checked against the file before it sizes anything.
    if (header.width <= 0 || header.height == 0 || header.height == INT32_MIN)
        return invalid;
    const std::uint16_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return invalid;
    // Only 1-, 4- and 8-bit images have a palette, of 2^bits slots (4 bits gives 16). coloursUsed
    // may shorten the stored part but never lengthen it; slots past it stay zero.
    const std::uint32_t paletteCount = bits <= 8 ? 1u << bits : 0;
    std::uint32_t entries = paletteCount;
    if (header.coloursUsed != 0 && paletteCount != 0) {
        if (header.coloursUsed > paletteCount)
            return invalid;
        entries = header.coloursUsed;
    }
    const std::uint64_t rows = std::uint64_t(header.height < 0 ? -header.height : header.height);
    // Rows pad to whole 32-bit words: 24 bits at width 5 gives (120 + 31) / 32 * 4 = 16 bytes.
    const std::uint64_t stride = (std::uint64_t(bits) * std::uint64_t(header.width) + 31) / 32 * 4;
    const std::uint64_t imageBytes = stride * rows;
    std::uint32_t masks[3] = {};
    // The three masks follow the 40-byte header. Any other compression, or bit fields on other
    // depths, returns BmpLoaderFailed.
    if (header.compression == kBitFields && (bits == 16 || bits == 32)) {
        std::uint8_t maskBytes[12];
        if (!readExactly(stream, maskBytes, 12))
            return truncated;
        for (int i = 0; i < 3; ++i)
            masks[i] = u32(maskBytes + 4 * i);
    } else if (header.compression != kRgb) {
        // Run-length and embedded JPEG or PNG bitmaps are not decoded.
        return Status::BmpLoaderFailed;
    }
    // Core palettes store 3 bytes per entry and info palettes 4; both are copied into 4-byte slots
    // keeping the file's blue, green, red order.
    const std::uint32_t entryBytes = header.core ? 3 : 4;
    std::vector<std::uint8_t> palette(std::size_t(paletteCount) * 4, 0);
    std::vector<std::uint8_t> stored(std::size_t(entries) * entryBytes);
    if (!stored.empty() && !readExactly(stream, stored.data(), stored.size()))
        return truncated;
    for (std::uint32_t i = 0; i < entries; ++i)
        std::memcpy(&palette[std::size_t(i) * 4], &stored[std::size_t(i) * entryBytes], 3);
    // Without a file header, the pixels are taken to start right after the palette.
    if (bitsOffset == 0)
        bitsOffset = std::uint64_t(stream.tell());
    if (bitsOffset < headerStart)
        return invalid;
    // Compared by subtraction so offset plus image size cannot overflow: fileSize 1000 with offset
    // 54 allows at most 946 image bytes.
    if (bitsOffset > std::uint64_t(fileSize) || imageBytes > std::uint64_t(fileSize) - bitsOffset)
        return truncated;
    if (stream.seek(std::int64_t(bitsOffset), PXSeekBegin) != 0)
        return unreadable;
    // One-bit images, 16-bit images and 32-bit masks other than plain byte order are refused only
    // after the header, palette and sizes have all been checked.
    if (bits == 1)
        return Status::BmpOneBit;
    if (bits == 16 || (bits == 32 && header.compression == kBitFields &&
                       !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)))
        return Status::BmpLoaderFailed;

    // The stored form is three bytes per pixel with rows padded to four bytes: width 5 gives (15 +
    // 3) / 4 * 4 = 16.
    m_width = std::uint32_t(header.width);
    m_height = std::uint32_t(rows);
    m_sampleType = PXSampleTypeUInt8;
    m_rowStride = (std::uint64_t(m_width) * 3 + 3) / 4 * 4;
    return statusOf([&] {
        std::vector<std::uint8_t> row(stride);
        m_bits.assign(m_rowStride * rows, 0);
        for (std::uint64_t r = 0; r < rows; ++r) {
            if (!readExactly(stream, row.data(), stride))
                return truncated;
            // Bottom row first in memory, whichever way the file stores them.
            const std::uint64_t target = header.height < 0 ? rows - 1 - r : r;
            std::uint8_t* out = m_bits.data() + target * m_rowStride;
            for (std::uint32_t x = 0; x < m_width; ++x, out += 3) {
                switch (bits) {
                case 4: {
                    // Two pixels share a byte, the left one in the high nibble: x = 3 takes the
                    // low nibble of byte 1. Any index lands in the 2^bits-slot palette, reading
                    // zero past coloursUsed.
                    const std::uint8_t index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                    std::memcpy(out, &palette[std::size_t(index) * 4], 3);
                    break;
                }
                case 8:
                    std::memcpy(out, &palette[std::size_t(row[x]) * 4], 3);
                    break;
                case 24:
                    std::memcpy(out, &row[std::size_t(x) * 3], 3);
                    break;
                default: // 32: blue, green, red and a fourth byte left unused
                    std::memcpy(out, &row[std::size_t(x) * 4], 3);
                    break;
                }
            }
        }
        // Grey only for palette images whose every slot, the zeroed ones included, has equal blue,
        // green and red.
        bool grey = paletteCount != 0;
        for (std::uint32_t i = 0; i < paletteCount && grey; ++i)
            grey = palette[i * 4] == palette[i * 4 + 1] && palette[i * 4 + 1] == palette[i * 4 + 2];
        if (paletteCount != 0) {
            // The table holds three planes of paletteCount entries, red, then green, then blue,
            // reordered from the blue-first slots.
            m_lookupTable = std::make_unique<PXIPixelLookupTable>(
                PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), paletteCount);
            std::uint8_t* planes = m_lookupTable->entries();
            for (std::uint32_t i = 0; i < paletteCount; ++i) {
                planes[i] = palette[i * 4 + 2];
                planes[paletteCount + i] = palette[i * 4 + 1];
                planes[2 * paletteCount + i] = palette[i * 4];
            }
        }
        m_scheme = grey ? PXColorSchemeGray : PXColorSchemeRGB;
        m_bands = grey ? 1 : 3;
        setDynamicRange(0, 255);
        return Status::Ok;
    });
}

// rect is inclusive at both ends. Rows are stored bottom-up, so image row top + i is memory row
// m_height - 1 - (top + i): height 10 and top 0 give row 9. The output is planar, one rows *
// columns block per band.
void BMPImage::readRows8(const ImageRect& rect, std::uint8_t* output) {
    const std::size_t columns = std::size_t(rect.right) - rect.left + 1;
    const std::size_t rows = std::size_t(rect.bottom) - rect.top + 1;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint8_t* in =
            m_bits.data() + (m_height - 1 - (rect.top + i)) * m_rowStride + rect.left * 3;
        // Grey images come only from palettes with equal channels, so the blue byte stands for all
        // three.
        if (m_bands == 1) {
            std::uint8_t* out = output + i * columns;
            for (std::size_t c = 0; c < columns; ++c)
                out[c] = in[c * 3];
            continue;
        }
        std::uint8_t* red = output + i * columns;
        std::uint8_t* green = red + rows * columns;
        std::uint8_t* blue = green + rows * columns;
        for (std::size_t c = 0; c < columns; ++c) {
            red[c] = in[c * 3 + 2];
            green[c] = in[c * 3 + 1];
            blue[c] = in[c * 3];
        }
    }
}

} // namespace Parvix
