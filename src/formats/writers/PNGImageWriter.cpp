/*
 * Adapts the image writer's begin, strip and end calls to the PNG shim. initialize accepts only
 * unsigned 8- or 16-bit grey or RGB. writeBegin builds the header from the pixel layout and
 * background pixel, allocates the encoder and starts it over the output stream. writeStrip feeds
 * rows, interleaving multi-band strips into m_row, and writeEnd finishes or discards the encoder
 * before the base ends the write. After any shim failure the encoder's png pointer is null, so
 * later strips and the end find no live encoder.
 */
#include "formats/writers/PNGImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/writers/PngWriteShim_internal.h"
#include "formats/writers/WriterOutput.h"
#include "formats/writers/WriterRows.h"
#include "image/pixel/PXISample.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/util/PXStatusDetail.h"

#include <algorithm>
#include <new>

namespace Parvix {
namespace {

// A band the pixel lacks, or a sample that is not unsigned 8- or 16-bit, gives 0. Other samples
// are truncated from their double value, so 200.7 becomes 200.
png_uint_16 backgroundSample(const PXIPixel& pixel, std::uint16_t band) {
    if (band >= pixel.numBands())
        return 0;
    const PXISample& sample = pixel.sample(band);
    const PXSampleType type = sample.sampleType();
    if (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16)
        return 0;
    return png_uint_16(sample.valueAsDouble());
}

} // namespace

// destroy does nothing when png is already null, as it is after a finished or failed encode.
void PNGImageWriter::EncoderFree::operator()(pngwriteshim::Encoder* encoder) const {
    pngwriteshim::destroy(*encoder);
    delete encoder;
}

PNGImageWriter::PNGImageWriter() : PXIGeoFileImageWriter(true) {}

PNGImageWriter::~PNGImageWriter() = default;

int PNGImageWriter::initialize(PXIImageStage* image) {
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    // A null layout yields PXSampleTypeNone and returns before layout is dereferenced below.
    const PXIPixel* layout = image->pixelProps();
    const PXSampleType type = layout ? layout->sampleType() : PXSampleTypeNone;
    if (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16)
        return Status::WriterSampleUnsupported;
    const PXColorScheme base = layout->baseColorScheme();
    if (base != PXColorSchemeGray && base != PXColorSchemeRGB)
        return Status::WriterColorUnsupported;
    return Status::Ok;
}

// Only WriterPngFailed carries a libpng message. WriterPngNotCreated and other statuses pass
// through without detail.
int PNGImageWriter::shimFailure(int status) {
    if (status == Status::WriterPngFailed) {
        pushStatusDetail(status);
        (void)addStatusDetailText(m_encoder->message);
    }
    return status;
}

int PNGImageWriter::writeBegin(const PXISceneRect& scene) {
    if (!image() || !image()->pixelProps())
        return Status::NullPointer;
    if (const int status = PXIGeoFileImageWriter::writeBegin(scene))
        return status;
    const PXIImageStage& stage = *image();
    const PXIPixel& layout = *stage.pixelProps();
    const bool rgb = layout.baseColorScheme() == PXColorSchemeRGB;
    pngwriteshim::Header header{};
    // Negative counts clamp to 0. For bitDepth, 1-byte samples give 8 and 2-byte samples give 16.
    header.width = std::uint32_t(std::max(scene.numColumns(), 0));
    header.height = std::uint32_t(std::max(scene.numRows(), 0));
    header.bitDepth = int(8 * layout.sample(0).numBytes());
    if (layout.hasAlpha())
        header.colorType = rgb ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY_ALPHA;
    else
        header.colorType = rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    if (const PXIPixel* background = stage.backgroundPixel()) {
        header.hasBackground = true;
        if (rgb) {
            header.background.red = backgroundSample(*background, 0);
            header.background.green = backgroundSample(*background, 1);
            header.background.blue = backgroundSample(*background, 2);
        } else {
            header.background.gray = backgroundSample(*background, 0);
        }
    }
    // Value-initialised so png and info start null, which destroy relies on. nothrow lets a failed
    // allocation become Status::NoMemory.
    m_encoder.reset(new (std::nothrow) pngwriteshim::Encoder{});
    if (!m_encoder)
        return failWrite(Status::NoMemory);
    PXIOStreamInf* stream = outputStream();
    if (!stream)
        return failWrite(Status::NoOutput);
    // The stream becomes the user pointer that writeWholeTo receives for every write.
    if (const int status = pngwriteshim::start(*m_encoder, writeWholeTo, stream, header))
        return failWrite(shimFailure(status));
    return Status::Ok;
}

int PNGImageWriter::writeStrip(PXIBandBuffer& strip, const PXISceneRect&) {
    if (!m_encoder || !m_encoder->png)
        return Status::WriterPngFailed;
    const PXSampleType type = strip.pixelProps().sampleType();
    if (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16)
        return Status::WriterSampleUnsupported;
    // A single-band strip's row needs no interleaving and goes straight to libpng. Otherwise every
    // row is first copied into m_row.
    const bool direct = strip.bandCount() == 1;
    if (!direct) {
        if (const int status = statusOfVoid([&] { m_row.resize(interleavedRowBytes(strip)); }))
            return status;
    }
    for (std::uint32_t row = 0; row < strip.height(); ++row) {
        const std::uint8_t* data = strip.rowData(0, row);
        if (!direct) {
            interleaveRow(strip, row, m_row.data());
            data = m_row.data();
        }
        if (const int status = pngwriteshim::writeRow(*m_encoder, data))
            return shimFailure(status);
    }
    return Status::Ok;
}

int PNGImageWriter::writeEnd() {
    int status = Status::Ok;
    // No live png means start or an earlier row failed, and the shim already destroyed the
    // structures.
    if (m_encoder && m_encoder->png) {
        // A write being given up is not ended: its rows are missing.
        if (isFailing())
            pngwriteshim::destroy(*m_encoder);
        else
            status = pngwriteshim::finish(*m_encoder);
    }
    if (status != Status::Ok)
        status = shimFailure(status);
    // The encoder is released in every case before either the failure or the base's end.
    m_encoder.reset();
    if (status != Status::Ok)
        return failWrite(status);
    return PXIGeoFileImageWriter::writeEnd();
}

} // namespace Parvix
