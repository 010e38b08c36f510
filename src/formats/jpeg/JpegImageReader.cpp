/*
 * Reads a JPEG as a geo image reader. After opening the stream, `openDecoder` tries libjpeg
 * through jpegshim and falls back to `Jpeg12Decoder` when that fails. Either path calls
 * `setLayout` to fix the size, sample type and strip height. `decodeStrip` checks the window, then
 * hands it to the 12-bit decoder or to `decodeEightBit`, which pulls libjpeg rows in order and
 * restarts from the top when a strip begins above the current scanline. No handle is kept:
 * `readAt` and `streamHasAdobeMarker` open and close the stream around each access. `m_adobe`,
 * found at open, decides whether CMYK samples are inverted.
 */
#include "formats/jpeg/JpegImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg/JpegShim_internal.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"
#include "support/util/PXStatusDetail.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Parvix {
namespace {

// Any other count yields `PXColorSchemeNone`, which `setLayout` reports as `JpegComponentCount`.
PXColorScheme schemeOfComponents(int components) {
    switch (components) {
    case 1:
        return PXColorSchemeGray;
    case 3:
        return PXColorSchemeRGB;
    case 4:
        return PXColorSchemeCMYK;
    default:
        return PXColorSchemeNone;
    }
}

// Whether the marker segments before the first frame or scan hold an Adobe segment (APP14 that
// starts "Adobe"), which stores CMYK inverted. For the second mode, whose decoder does not tell.
bool streamHasAdobeMarker(PXIOStreamInf& stream) {
    if (!stream.isOpened() && stream.open() != Status::Ok)
        return false;
    bool found = false;
    std::uint8_t head[4];
    // The file must begin with the JPEG start-of-image marker, or nothing is searched.
    if (stream.seek(0, PXSeekBegin) == Status::Ok && stream.read(head, 2) == 2 && head[0] == 0xFF &&
        head[1] == 0xD8) {
        // Each segment header is FF, the marker, then a big-endian length that counts its own two
        // bytes.
        while (stream.read(head, 4) == 4 && head[0] == 0xFF) {
            const std::uint8_t marker = head[1];
            const int length = (head[2] << 8) | head[3];
            // Frame headers and the scan marker end the search; the three excluded codes in the
            // range are not frame headers in JPEG, so the walk continues past them. A length below
            // 2 would make the skip negative.
            if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC) ||
                marker == 0xDA || length < 2)
                break;
            std::uint8_t tag[5] = {};
            // Length 7 covers the length field plus the five tag bytes; the first APP14 settles
            // the answer either way.
            if (marker == 0xEE && length >= 7 && stream.read(tag, 5) == 5) {
                found = std::equal(tag, tag + 5, "Adobe");
                break;
            }
            // Example: length 16 skips 14 more bytes, since the two length bytes were already
            // read.
            if (stream.seek(length - 2, PXSeekCurrent) != Status::Ok)
                break;
        }
    }
    stream.close();
    return found;
}

} // namespace

void JpegImageReader::DecoderDeleter::operator()(jpegshim::Decoder* decoder) const {
    // `destroy` checks `created`, so a decoder already destroyed by a failure is only deleted.
    jpegshim::destroy(*decoder);
    delete decoder;
}

StageRef<JpegImageReader> JpegImageReader::create() {
    return StageRef<JpegImageReader>::adopt(new (std::nothrow) JpegImageReader);
}

JpegImageReader::~JpegImageReader() = default;

const char* JpegImageReader::sourceName() const {
    return m_stream ? m_stream->uri() : nullptr;
}

// Order matters: base setup, stream, input name, decoder, then the world file, whose status
// becomes the result.
int JpegImageReader::initialize(const PXFilePath& file, bool useWorldFile) {
    if (!pathExists(file))
        return Status::ReaderFileMissing;
    if (const int status = PXIGeoImageReader::initialize(useWorldFile))
        return status;
    // `readAt` uses this size to treat reads at or past it as the end.
    m_fileSize = pathFileSize(file);
    m_stream = openFileStream(file, "rb");
    if (!m_stream) {
        pushStatusDetail(Status::ReaderFileNotOpened);
        addStatusDetailPath(file);
        return Status::ReaderFileNotOpened;
    }
    m_path = file;
    if (const int status = PXIMetadataEditor(*m_metadata).setInputName(file.utf8Path()))
        return status;
    if (const int status = openDecoder())
        return status;
    bool found = false;
    return readSiblingWorldFile(file, found, true);
}

// No `m_path` is set, so `openTwelveBit` fails and only the 8-bit mode is available.
int JpegImageReader::initialize(std::unique_ptr<PXIOStreamInf> stream, std::int64_t size) {
    if (!stream)
        return Status::ReaderFileNotOpened;
    if (const int status = PXIGeoImageReader::initialize(false))
        return status;
    m_stream = std::move(stream);
    m_fileSize = size;
    return openDecoder();
}

int JpegImageReader::openDecoder() {
    // Every fill opens the stream again, so no handle is held between reads.
    m_stream->close();
    // Set before `openEightBit`, because `setLayout` reads it to choose UInt8 samples.
    m_eightBit = true;
    if (openEightBit() != Status::Ok) {
        // `jpegshim::open` has already destroyed the decompressor on failure; this frees the
        // struct. The 8-bit status is dropped in favour of the 12-bit one.
        m_decoder.reset();
        m_eightBit = false;
        if (const int status = openTwelveBit())
            return status;
    }
    setIsSelective(false);
    return statusOf([&] {
        if (const int status = setDefaultGeoCoordinates(*this))
            return status;
        if (const int status = setBackgroundPixel(nullptr))
            return status;
        if (const int status = setNoDataPixel(nullptr))
            return status;
        PXIMetadataEditor editor(*m_metadata);
        if (const int status = editor.setInputFormat("JPEG"))
            return status;
        return editor.setInputFileSize(double(m_fileSize));
    });
}

int JpegImageReader::setLayout(std::uint32_t width, std::uint32_t height, int components,
                               int batchRows) {
    const PXColorScheme scheme = schemeOfComponents(components);
    if (scheme == PXColorSchemeNone)
        return Status::JpegComponentCount;
    setDimensions(width, height);
    // The strip height follows the decoder's batch (libjpeg's `rec_outbuf_height`, or 1 for
    // 12-bit), never less than 1.
    setStripHeight(std::max(batchRows, 1));
    return statusOf([&] {
        PXIPixel layout(scheme, std::uint16_t(components),
                        m_eightBit ? PXSampleTypeUInt8 : PXSampleTypeUInt16);
        // 12-bit samples sit in 16-bit containers marked with 12 significant bits.
        if (!m_eightBit)
            for (std::uint16_t b = 0; b < layout.numBands(); ++b)
                layout.sample(b).setBits(kJpeg12Bits);
        if (const int status = setPixelProps(layout))
            return status;
        PXIPixel minimum(layout), maximum(layout);
        // The dynamic range is set only when `depthOrClaimedRange` reports one for the layout.
        if (depthOrClaimedRange(layout, false, minimum, maximum))
            return setDynamicRange(minimum, maximum);
        return Status::Ok;
    });
}

int JpegImageReader::openEightBit() {
    m_decoder.reset(new (std::nothrow) jpegshim::Decoder{});
    if (!m_decoder)
        return Status::NoMemory;
    if (const int status = jpegshim::open(*m_decoder, readAt, this))
        return status;
    const jpeg_decompress_struct& info = m_decoder->info;
    // libjpeg noted any Adobe marker while reading the header during `open`.
    m_adobe = jpegshim::hasAdobeMarker(*m_decoder);
    return setLayout(info.output_width, info.output_height, info.output_components,
                     info.rec_outbuf_height);
}

int JpegImageReader::openTwelveBit() {
    // GDAL reads files only; a reader over a stream has the 8-bit mode alone.
    if (m_path.isEmpty())
        return Status::JpegDecodeFailed;
    if (const int status = m_twelveBit.open(m_path.ansiPath()))
        return status;
    // Inversion matters only for four components, so the marker walk is skipped otherwise.
    m_adobe = m_twelveBit.components() == 4 && streamHasAdobeMarker(*m_stream);
    return setLayout(m_twelveBit.width(), m_twelveBit.height(), m_twelveBit.components(), 1);
}

// Runs inside libjpeg's fill callback, so every exception is caught here. A `true` with `got` 0
// means end of input, which `fillInput` turns into an end marker.
bool JpegImageReader::readAt(void* user, std::int64_t position, std::uint8_t* buffer,
                             std::uint32_t capacity, std::uint32_t& got) noexcept {
    got = 0;
    try {
        auto* self = static_cast<JpegImageReader*>(user);
        // A skip past the end is the end of the input, whatever the stream would make of a seek
        // there.
        if (self->m_fileSize >= 0 && position >= self->m_fileSize)
            return true;
        PXIOStreamInf& stream = *self->m_stream;
        if (!stream.isOpened() && stream.open() != Status::Ok)
            return false;
        if (stream.seek(position, PXSeekBegin) != Status::Ok) {
            // Closes on a failed seek, so the next call opens afresh.
            stream.close();
            return false;
        }
        got = stream.read(buffer, capacity);
        stream.close();
        return true;
    } catch (...) {
        return false;
    }
}

int JpegImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    const std::int64_t top = stripScene.topRow();
    // Inclusive bottom becomes an exclusive end: rows 16 to 31 give end 32, which is 16 rows.
    const std::int64_t end = std::int64_t(stripScene.bottomRow()) + 1;
    const std::int64_t left = stripScene.leftColumn();
    const auto columns = std::int64_t(stripScene.width());
    if (top >= end)
        return Status::Ok;
    // The base hands only scenes inside the image; anything else would index outside a row.
    if (top < 0 || left < 0 || columns <= 0 || end > height() || left + columns > width() ||
        end - top > std::int64_t(strip.height()) || columns > std::int64_t(strip.width()))
        return Status::JpegDecodeFailed;
    // The 12-bit path takes a row count; the 8-bit path takes the end row.
    if (!m_eightBit)
        return m_twelveBit.read(strip, std::uint32_t(top), std::uint32_t(end - top),
                                std::uint32_t(left), std::uint32_t(columns), m_adobe);
    return statusOf([&] {
        return decodeEightBit(strip, std::uint32_t(top), std::uint32_t(end), std::uint32_t(left),
                              std::uint32_t(columns));
    });
}

int JpegImageReader::decodeEightBit(PXIBandBuffer& strip, std::uint32_t firstRow,
                                    std::uint32_t endRow, std::uint32_t firstColumn,
                                    std::uint32_t columns) {
    if (!m_decoder)
        return Status::JpegDecodeFailed;
    jpegshim::Decoder& decoder = *m_decoder;
    // A failure destroyed the decompressor; the next strip starts it afresh.
    if (!decoder.created) {
        if (const int status = jpegshim::open(decoder, readAt, this))
            return status;
    } else if (firstRow < decoder.info.output_scanline) {
        if (const int status = jpegshim::restart(decoder))
            return status;
    }
    const jpeg_decompress_struct& info = decoder.info;
    const int components = info.output_components;
    // A decoder whose layout no longer matches the strip or the image is a failure rather than a
    // wrong copy.
    if (components != strip.bandCount() || info.output_width != width())
        return Status::JpegDecodeFailed;
    // One contiguous buffer holds a batch of interleaved rows; `rows` points at each.
    const auto batch = JDIMENSION(std::max(info.rec_outbuf_height, 1));
    const std::size_t rowSamples = std::size_t(info.output_width) * components;
    std::vector<JSAMPLE> work(rowSamples * batch);
    std::vector<JSAMPROW> rows(batch);
    for (JDIMENSION k = 0; k < batch; ++k)
        rows[k] = work.data() + k * rowSamples;
    const bool invert = components == 4 && m_adobe;

    std::uint32_t stripRow = 0;
    while (info.output_scanline < endRow) {
        const JDIMENSION line = info.output_scanline;
        JDIMENSION got = 0;
        if (const int status =
                jpegshim::readRows(decoder, rows.data(), std::min(batch, endRow - line), got))
            return status;
        for (JDIMENSION k = 0; k < got; ++k) {
            // Rows above `firstRow` are still decoded, then dropped.
            if (line + k < firstRow)
                continue;
            JSAMPLE* row = rows[k];
            if (invert) {
                for (std::size_t i = 0; i < rowSamples; ++i)
                    row[i] = JSAMPLE(255 - row[i]);
            }
            // Deinterleaves pixels. Example: 3 components, `firstColumn` 10, c = 1 start at sample
            // 31; x = 1 reads 34.
            for (int c = 0; c < components; ++c) {
                std::uint8_t* out = strip.rowData(std::uint16_t(c), stripRow);
                const JSAMPLE* in = row + std::size_t(firstColumn) * components + c;
                for (std::uint32_t x = 0; x < columns; ++x)
                    out[x] = in[std::size_t(x) * components];
            }
            // Counts only kept rows, so strip row 0 is `firstRow`.
            ++stripRow;
        }
    }
    return Status::Ok;
}

} // namespace Parvix
