/*
 * Writes a scene as an uncompressed bitmap in three stages. initialize checks the layout and, for
 * colour, reads through a band select that gives blue, green, red. writeBegin sizes the rows and
 * the pixel area, fills the whole file with zeros, then writes the headers (and for grey the
 * palette) at its start. Each writeStrip then seeks to its strip's place, counted back from the
 * end of the pixel area, and writes the rows last to first. m_rowsWritten carries the bytes placed
 * so far from strip to strip, so writeBegin must run first and strips must come top to bottom.
 */
#include "formats/writers/BMPImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "formats/writers/WriterOutput.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"

#include <algorithm>
#include <array>

namespace Parvix {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kInfoHeaderBytes = 40;
constexpr std::uint64_t kPaletteBytes = 1024;
// The header's file-size field is 32 bits, so writeBegin refuses a file whose headers, palette and
// padded rows together pass this.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFULL;
// The sizing zeros go out in blocks of this much, whatever the size of the file.
constexpr std::uint64_t kZeroBlockBytes = std::uint64_t(1) << 20;

// Turns a short or failed write into the stream's failure status, so callers can return the result
// unchanged.
int writeAll(PXIOStreamInf& stream, const void* data, std::uint64_t bytes) {
    return writeWhole(stream, data, bytes) ? Status::Ok : outputFailure(stream);
}

// Both put helpers write the least significant byte first and move the caller's pointer past the
// bytes written.
void put16(std::uint8_t*& out, std::uint16_t value) {
    *out++ = std::uint8_t(value);
    *out++ = std::uint8_t(value >> 8);
}

void put32(std::uint8_t*& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = std::uint8_t(value >> shift);
}

} // namespace

BMPImageWriter::~BMPImageWriter() = default;

int BMPImageWriter::initialize(PXIImageStage* image) {
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    const PXIPixel* layout = image->pixelProps();
    if (!layout || layout->sampleType() != PXSampleTypeUInt8)
        return Status::WriterSampleUnsupported;
    const PXColorScheme scheme = layout->colorScheme();
    if (scheme != PXColorSchemeGray && scheme != PXColorSchemeRGB)
        return Status::WriterColorUnsupported;
    // The writer is initialized again on a band select over the image, so the strips it later
    // receives hold blue, green, red, the order the bitmap stores.
    if (scheme == PXColorSchemeRGB) {
        auto select = StageRef<PXIBandSelectFilter>::adopt(PXIBandSelectFilter::create());
        if (!select)
            return Status::NoMemory;
        const std::uint16_t blueGreenRed[] = {2, 1, 0};
        if (const int status = select->initialize(image, blueGreenRed, 3, PXColorSchemeRGB))
            return status;
        if (const int status = PXIImageWriter::initialize(select.get()))
            return status;
    }
    return Status::Ok;
}

int BMPImageWriter::writeBegin(const PXISceneRect& scene) {
    if (!image() || !image()->pixelProps())
        return Status::NullPointer;
    const std::uint32_t bytesPerPixel = image()->pixelProps()->bytesPerPixel();
    const bool grey = bytesPerPixel == 1;
    // A negative scene side counts as zero.
    const auto width = std::uint64_t(std::max(scene.numColumns(), 0));
    const auto height = std::uint64_t(std::max(scene.numRows(), 0));
    m_rowBytes = width * bytesPerPixel;
    // Stored rows are padded to a multiple of 4 bytes: 3 RGB pixels give 9 row bytes, padded to
    // 12.
    m_paddedRowBytes = (m_rowBytes + 3) / 4 * 4;
    // Pixels begin after both headers and, for grey, the 256-entry palette: 14 + 40 + 1024 = 1078.
    m_pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + (grey ? kPaletteBytes : 0);
    m_pixelBytes = height * m_paddedRowBytes;
    // Checked before the base writeBegin, so an oversize scene is refused without the output being
    // opened.
    if (m_pixelOffset + m_pixelBytes > kMaxFileBytes)
        return Status::WriterSceneTooLarge;
    if (const int status = PXIGeoFileImageWriter::writeBegin(scene))
        return status;
    m_rowsWritten = 0;
    PXIOStreamInf* stream = outputStream();
    if (!stream)
        return failWrite(Status::WriterBmpNoHeaderStream);
    const int status = statusOf([&] {
        // The zero block is never larger than the file, so a small file allocates only its own
        // size.
        const std::vector<std::uint8_t> zeros(
            std::size_t(std::min(m_pixelOffset + m_pixelBytes, kZeroBlockBytes)));
        for (std::uint64_t left = m_pixelOffset + m_pixelBytes; left > 0;) {
            const std::uint64_t part = std::min<std::uint64_t>(left, zeros.size());
            if (const int status = writeAll(*stream, zeros.data(), part))
                return status;
            left -= part;
        }
        // Back to the start once the file has its full length, so the headers overwrite the first
        // zeros.
        if (const int status = stream->seek(0, PXSeekBegin))
            return status;
        return writeHeaders(*stream, std::uint32_t(width), std::uint32_t(height));
    });
    return status != Status::Ok ? failWrite(status) : Status::Ok;
}

int BMPImageWriter::writeHeaders(PXIOStreamInf& stream, std::uint32_t width, std::uint32_t height) {
    const bool grey = image()->pixelProps()->bytesPerPixel() == 1;
    std::array<std::uint8_t, kFileHeaderBytes + kInfoHeaderBytes> header{};
    std::uint8_t* out = header.data();
    // File header: type, total file size, two reserved zero fields, then the offset of the pixel
    // rows.
    put16(out, 0x4D42);
    put32(out, std::uint32_t(m_pixelOffset + m_pixelBytes));
    put16(out, 0);
    put16(out, 0);
    put32(out, std::uint32_t(m_pixelOffset));
    // Info header: its own size, width, height, one plane, bits per pixel, no compression, and the
    // pixel area's size, given only for grey.
    put32(out, std::uint32_t(kInfoHeaderBytes));
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, grey ? 8 : 24);
    put32(out, 0);
    put32(out, grey ? std::uint32_t(m_pixelBytes) : 0);
    if (const int status = writeAll(stream, header.data(), header.size()))
        return status;
    if (grey) {
        std::array<std::uint8_t, kPaletteBytes> palette{};
        // Entry i holds blue, green and red all equal to i, the fourth byte left zero, so each
        // grey sample is its own palette index.
        for (std::size_t i = 0; i < 256; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = std::uint8_t(i);
        if (const int status = writeAll(stream, palette.data(), palette.size()))
            return status;
    }
    return Status::Ok;
}

int BMPImageWriter::writeStrip(PXIBandBuffer& strip, const PXISceneRect&) {
    PXIOStreamInf* stream = outputStream();
    if (!stream)
        return Status::WriterBmpNoStripStream;
    // Sizes here are in padded bytes, the unit m_rowsWritten counts, so the check stops a strip
    // whose place would reach back into the headers.
    const std::uint64_t stripBytes = std::uint64_t(strip.height()) * m_paddedRowBytes;
    if (m_rowsWritten + stripBytes > m_pixelBytes)
        return Status::WriterBmpNoStripStream;
    if (const int status = statusOfVoid([&] { m_stripBuffer.resize(strip.height() * m_rowBytes); },
                                        Status::WriterBufferNotGrown))
        return status;
    if (const int status = strip.exportInterleaved(m_stripBuffer.data()))
        return status;
    // Counted from the pixel rows' place, never from the stream's end: a caller's stream may
    // hold more than this file.
    const std::uint64_t place = m_pixelOffset + m_pixelBytes - m_rowsWritten - stripBytes;
    // Example: grey, 2 rows of 12 padded bytes, a first strip of one row: 1078 + 24 - 0 - 12 =
    // 1090, the slot of the file's last row.
    if (const int status = stream->seek(std::int64_t(place), PXSeekBegin))
        return status;
    const std::uint8_t padding[3] = {};
    // Rows go out last to first, so the strip's bottom row comes first at its place; each is
    // followed by 0 to 3 zero bytes of padding.
    for (std::uint32_t row = strip.height(); row-- > 0;) {
        if (const int status = writeAll(*stream, &m_stripBuffer[row * m_rowBytes], m_rowBytes))
            return status;
        if (const int status = writeAll(*stream, padding, m_paddedRowBytes - m_rowBytes))
            return status;
    }
    m_rowsWritten += stripBytes;
    return Status::Ok;
}

} // namespace Parvix
