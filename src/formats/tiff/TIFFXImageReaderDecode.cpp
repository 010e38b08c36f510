/*
 * Decodes pixels strip by strip for an initialized reader. decodeBegin sizes a cache of unpacked
 * blocks and a buffer for packed rows. Each decodeStrip opens the stream, walks the blocks (one
 * per band for planar files) that overlap the strip, loads each through the cache, copies its
 * overlap into the strip's bands, closes the stream, and inverts white-is-zero images. decodeEnd
 * frees only the packed buffer, so decoded blocks carry over to later reads. decodeBegin must run
 * before decodeStrip, because it gives the cache its slots and decides whether blocks are
 * unpacked.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFSampleUnpack.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Parvix {
namespace {

// Marks a slot that holds no block; it is the same value as CachedBlock's default index, so it can
// never match a real block index.
constexpr std::uint64_t kNoBlock = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kCacheBytes = std::uint64_t(64) << 20;

} // namespace

std::uint64_t TIFFXImageReader::blocksInARow() const {
    return (m_interleaved ? 1 : m_samplesPerPixel) * std::uint64_t(m_blocksAcross);
}

// The slot count is capped by the budget. For example, 256x256 blocks of 2-byte samples take
// 131072 bytes, giving 512 slots, so a row of 10 blocks keeps all 10.
std::uint64_t TIFFXImageReader::cacheSlots() const {
    const std::uint64_t fit =
        std::max<std::uint64_t>(1, kCacheBytes / std::max<std::uint64_t>(m_blockBytes, 1));
    return std::min(blocksInARow(), fit);
}

// Single-row blocks never decode more than the asked rows. Otherwise rows are cheap only when
// every block of a row, and every plane of it, stays cached.
bool TIFFXImageReader::supportsCapability(int capability) const {
    return capability == kCapabilityRowsAtTheirCost &&
           (m_blockHeight == 1 || cacheSlots() == blocksInARow());
}

int TIFFXImageReader::decodeBegin(const PXIPixel&, const PXISceneRect&) {
    if (!m_tiff)
        return Status::TiffLibraryError;
    // Samples whose bit depth fills their unpacked width exactly (8, 16, 32 bits) are read
    // straight into the cache. Others, such as 12 bits in 2 bytes, go through m_packed first.
    const bool unpack = m_bits != m_sampleBytes * 8;
    const std::uint64_t packed = m_packedRowBytes * m_blockHeight;
    const auto slots = std::size_t(cacheSlots());
    m_current = nullptr;
    return statusOfVoid([&] {
        // The cache is kept when its slot count is unchanged, so blocks decoded by an earlier read
        // stay valid.
        if (m_cache.size() != slots) {
            m_cache.clear();
            m_cache.resize(slots);
        }
        // loadBlock reads an empty m_packed as "no unpacking", so this size is also that choice.
        m_packed.assign(unpack ? std::size_t(packed) : 0, 0);
    });
}

int TIFFXImageReader::decodeEnd() {
    // The decoded blocks stay for the next read: the file never changes under the reader, and a
    // caller that reads a few rows at a time (a filter shrinking the image a lot reads each row
    // it samples on its own) would otherwise decode a whole block row for every row.
    m_packed = {};
    m_current = nullptr;
    return Status::Ok;
}

int TIFFXImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_tiff || m_cache.empty())
        return Status::TiffLibraryError;
    // The stream is opened for each strip only, and closed on success or failure.
    if (const int status = m_stream->open())
        return status;
    const int status = decodeBlocks(strip, stripScene);
    // A block's failure has closed the stream already.
    if (m_stream->isOpened())
        m_stream->close();
    if (status)
        return status;
    // Inversion runs on the finished strip, after any palette lookup.
    if (m_photometric == PHOTOMETRIC_MINISWHITE)
        return invertStrip(strip, stripScene);
    return Status::Ok;
}

int TIFFXImageReader::decodeBlocks(PXIBandBuffer& strip, const PXISceneRect& scene) {
    if (width() == 0 || height() == 0)
        return Status::Ok;
    // The scene is clipped to the image, so only blocks that exist are visited, even for scenes
    // partly outside it.
    const std::uint32_t x0 = std::uint32_t(std::max<std::int64_t>(scene.leftColumn(), 0));
    const std::uint32_t y0 = std::uint32_t(std::max<std::int64_t>(scene.topRow(), 0));
    const std::uint32_t x1 =
        std::uint32_t(std::min<std::int64_t>(scene.rightColumn(), std::int64_t(width()) - 1));
    const std::uint32_t y1 =
        std::uint32_t(std::min<std::int64_t>(scene.bottomRow(), std::int64_t(height()) - 1));
    if (x0 > x1 || y0 > y1)
        return Status::Ok;
    const std::uint64_t perPlane = std::uint64_t(m_blocksAcross) * m_blocksDown;
    for (std::uint32_t row = y0 / m_blockHeight; row <= y1 / m_blockHeight; ++row) {
        // The last strip of a stripped file may be short. With height 100 and 32-row strips, strip
        // 3 holds 100 - 96 = 4 rows. Tiles are always full height.
        const std::uint32_t rows =
            m_tiled ? m_blockHeight : std::min(m_blockHeight, height() - row * m_blockHeight);
        for (std::uint32_t column = x0 / m_blockWidth; column <= x1 / m_blockWidth; ++column) {
            const std::uint64_t index = std::uint64_t(row) * m_blocksAcross + column;
            if (m_interleaved) {
                if (const int status = loadBlock(index, rows))
                    return status;
                copyBlock(strip, scene, column, row, -1);
                continue;
            }
            for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
                const std::uint16_t plane = sampleOfBand(strip.sourceBandIndex(b));
                // Planes follow one another in the file's block numbering, so plane p's block is p
                // * perPlane + index. Bands 0-2 of an expanded palette share plane 0, and the
                // cache serves the repeats.
                if (const int status = loadBlock(plane * perPlane + index, rows))
                    return status;
                copyBlock(strip, scene, column, row, b);
            }
        }
    }
    return Status::Ok;
}

std::uint16_t TIFFXImageReader::sampleOfBand(std::uint16_t band) const {
    if (m_palette == Palette::Expand)
        return band <= 2 ? 0 : std::uint16_t(band - 2);
    return band;
}

int TIFFXImageReader::loadBlock(std::uint64_t index, std::uint32_t rows) {
    // One slot per plane and block column: a block row's blocks never push each other out.
    const std::uint64_t perPlane = std::uint64_t(m_blocksAcross) * m_blocksDown;
    // A block's plane and column choose its slot, and its row is left out. With 4 blocks across
    // and 3 down, block 29 is plane 2, column 1, so it goes to slot 9 (modulo the slot count).
    const std::uint64_t column = (index / perPlane) * m_blocksAcross + index % m_blocksAcross;
    CachedBlock& slot = m_cache[std::size_t(column % m_cache.size())];
    if (slot.index == index) {
        m_current = slot.bytes.get();
        return Status::Ok;
    }
    // The slot is invalidated before reading, so a failed or partial decode is never taken for a
    // cached block.
    slot.index = kNoBlock;
    if (!slot.bytes) {
        if (const int status = statusOfVoid([&] {
                slot.bytes =
                    std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(m_blockBytes));
            }))
            return status;
    }
    const bool unpack = !m_packed.empty();
    std::uint8_t* target = unpack ? m_packed.data() : slot.bytes.get();
    // A full strip or tile must decode. A short read counts as failure, and the status libtiff
    // recorded is returned.
    const auto expected = tmsize_t(m_packedRowBytes * rows);
    const tmsize_t got =
        m_tiled ? TIFFReadEncodedTile(m_tiff.get(), std::uint32_t(index), target, expected)
                : TIFFReadEncodedStrip(m_tiff.get(), std::uint32_t(index), target, expected);
    if (got != expected) {
        m_stream->close();
        return takeLibraryError(Status::TiffLibraryError);
    }
    if (unpack) {
        // The unpacked samples per block row, including every interleaved sample of each pixel.
        const std::uint64_t perRow = m_blockBytes / m_blockHeight / m_sampleBytes;
        for (std::uint32_t r = 0; r < rows; ++r)
            unpackSamples(m_packed.data() + r * m_packedRowBytes, perRow, m_bits, m_signed,
                          slot.bytes.get() + std::size_t(r) * perRow * m_sampleBytes,
                          m_sampleBytes);
    }
    slot.index = index;
    m_current = slot.bytes.get();
    return Status::Ok;
}

void TIFFXImageReader::copyBlock(PXIBandBuffer& strip, const PXISceneRect& scene,
                                 std::uint32_t blockColumn, std::uint32_t blockRow, int only) {
    const std::int64_t bx0 = std::int64_t(blockColumn) * m_blockWidth;
    const std::int64_t by0 = std::int64_t(blockRow) * m_blockHeight;
    // The copied area is the intersection of the block, the scene and the image. Tiles hanging
    // past the image's edge add nothing.
    const std::int64_t cx0 = std::max<std::int64_t>(bx0, scene.leftColumn());
    const std::int64_t cy0 = std::max<std::int64_t>(by0, scene.topRow());
    const std::int64_t cx1 = std::min<std::int64_t>(
        {bx0 + m_blockWidth - 1, scene.rightColumn(), std::int64_t(width()) - 1});
    const std::int64_t cy1 = std::min<std::int64_t>(
        {by0 + m_blockHeight - 1, scene.bottomRow(), std::int64_t(height()) - 1});
    if (cx0 > cx1 || cy0 > cy1)
        return;
    const std::size_t columns = std::size_t(cx1 - cx0 + 1);
    const std::size_t size = m_sampleBytes;
    const std::size_t pixelStep = m_interleaved ? m_samplesPerPixel : 1;
    const std::size_t rowStride = std::size_t(m_blockWidth) * pixelStep * size;
    const std::uint16_t first = only < 0 ? 0 : std::uint16_t(only);
    const std::uint16_t last = only < 0 ? strip.bandCount() : std::uint16_t(only + 1);
    for (std::uint16_t b = first; b < last; ++b) {
        const std::uint16_t band = strip.sourceBandIndex(b);
        const std::size_t sample = m_interleaved ? sampleOfBand(band) : 0;
        // Palette bands come from the entry the index names (band 0 of a grey lookup).
        const bool lookup = (m_palette == Palette::Expand && band <= 2) ||
                            (m_palette == Palette::GreyLookup && band == 0);
        const std::uint8_t* entries =
            lookup ? m_paletteEntries.data() + std::size_t(band) * m_paletteSize : nullptr;
        for (std::int64_t y = cy0; y <= cy1; ++y) {
            // Within the block, a pixel is pixelStep samples wide and `sample` picks this band's
            // sample. In the strip, rows and columns are counted from the scene's top-left corner.
            const std::uint8_t* in = m_current + std::size_t(y - by0) * rowStride +
                                     (std::size_t(cx0 - bx0) * pixelStep + sample) * size;
            std::uint8_t* out = strip.rowData(b, std::uint32_t(y - scene.topRow())) +
                                std::size_t(cx0 - scene.leftColumn()) * size;
            if (entries) {
                for (std::size_t c = 0; c < columns; ++c, in += pixelStep * size) {
                    // A 2-byte index is read in native order. Palette entries are single bytes,
                    // widened to 2 bytes when the sample size is 2. An index past the palette
                    // gives 0.
                    std::uint16_t index = in[0];
                    if (size == 2)
                        std::memcpy(&index, in, 2);
                    const std::uint8_t value = index < m_paletteSize ? entries[index] : 0;
                    if (size == 2) {
                        const std::uint16_t wide = value;
                        std::memcpy(out + c * 2, &wide, 2);
                    } else {
                        out[c] = value;
                    }
                }
            } else if (pixelStep == 1) {
                std::memcpy(out, in, columns * size);
            } else if (size == 1) {
                for (std::size_t c = 0; c < columns; ++c, in += pixelStep)
                    out[c] = *in;
            } else {
                for (std::size_t c = 0; c < columns; ++c, in += pixelStep * size)
                    std::memcpy(out + c * size, in, size);
            }
        }
    }
}

int TIFFXImageReader::invertStrip(PXIBandBuffer& strip, const PXISceneRect& scene) const {
    // Only the part of the strip the scene covers is flipped.
    const std::uint32_t columns = std::min<std::uint32_t>(scene.numColumns(), strip.width());
    const std::uint32_t rows = std::min<std::uint32_t>(scene.numRows(), strip.height());
    // A sample becomes the largest value of its depth less itself, so that white stays white
    // however few bits it has; a signed one becomes -1 less itself (every bit flipped), which
    // maps its depth's values onto themselves as well.
    const auto flip = std::uint16_t(m_signed || m_bits >= 16 ? 0xFFFF : (1u << m_bits) - 1);
    for (std::uint16_t b = 0; b < strip.bandCount(); ++b) {
        const std::uint32_t size = strip.sampleBytes(b);
        // Inversion handles 1- and 2-byte samples only.
        if (size > 2)
            return Status::TiffSampleUnsupported;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = strip.rowData(b, r);
            for (std::size_t c = 0; c < columns; ++c) {
                if (size == 1) {
                    row[c] = std::uint8_t(row[c] ^ flip);
                    continue;
                }
                std::uint16_t value = 0;
                std::memcpy(&value, row + 2 * c, 2);
                value = std::uint16_t(value ^ flip);
                std::memcpy(row + 2 * c, &value, 2);
            }
        }
    }
    return Status::Ok;
}

} // namespace Parvix
