/*
 * Writes a scene as JPEG along one of two paths, chosen in initialize from the sample type.
 * Unsigned 8-bit scenes are encoded as they arrive: writeBegin starts a libjpeg encoder through
 * jpegwriteshim on the output stream, writeStrip8 interleaves each strip row and passes it on, and
 * writeEnd finishes or drops the encoder. Unsigned 16-bit scenes are copied, clamped, into
 * m_samples12 by keepStrip12; at writeEnd, finish12 puts them in a GDAL in-memory dataset, copies
 * that to a JPEG in a /vsimem/ file and writes the file's bytes to the output. Strips must come
 * top to bottom between writeBegin and writeEnd.
 */
#include "formats/writers/JpegImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/png/GdalLibrary.h"
#include "formats/writers/JpegWriteShim_internal.h"
#include "formats/writers/WriterOutput.h"
#include "formats/writers/WriterRows.h"
#include "image/georef/PXProjFileGuard.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/lock/PXLocaleGuard.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/util/PXStatusDetail.h"

#include <cpl_vsi.h>
#include <gdal_frmts.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace Parvix {
namespace {

// The largest sample of 12-bit JPEG: the coder indexes its tables with the sample, so a larger
// one would read past them.
constexpr std::uint16_t kTwelveBitMax = 4095;

// Runs once per process, registering the two drivers finish12 looks up by name.
void registerDrivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        guardProjFiles();
        GDALRegister_JPEG();
        GDALRegister_MEM();
    });
}

// A /vsimem/ name of its own for each 12-bit write.
std::string memoryFileName() {
    // Atomic, so writes running at once never share a name.
    static std::atomic<unsigned long> next{0};
    return "/vsimem/tellura-jpeg12-" + std::to_string(next++) + ".jpg";
}

// Takes the in-memory file and its side files away.
class MemoryFile {
public:
    explicit MemoryFile(std::string name) : m_name(std::move(name)) {}
    // Unlinks the file and GDAL's side file on every exit from finish12, early returns included.
    ~MemoryFile() {
        VSIUnlink(m_name.c_str());
        VSIUnlink((m_name + ".aux.xml").c_str());
    }
    // Not copyable, so each name is unlinked once.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const char* name() const { return m_name.c_str(); }

private:
    std::string m_name;
};

} // namespace

void JpegImageWriter::EncoderFree::operator()(jpegwriteshim::Encoder* encoder) const {
    // The encoder was made with new in writeBegin, so the shim releases its state before the
    // delete.
    jpegwriteshim::destroy(*encoder);
    delete encoder;
}

JpegImageWriter::JpegImageWriter() : PXIGeoFileImageWriter(true) {}

JpegImageWriter::~JpegImageWriter() = default;

int JpegImageWriter::initialize(PXIImageStage* image, int quality, int smoothing) {
    // Stored before any check, so they are kept even when initialize fails.
    m_quality = quality;
    m_smoothing = smoothing;
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    const PXIPixel* layout = image->pixelProps();
    // A missing layout becomes PXSampleTypeNone and fails the type check.
    const PXSampleType type = layout ? layout->sampleType() : PXSampleTypeNone;
    if (type != PXSampleTypeUInt8 && type != PXSampleTypeUInt16)
        return Status::WriterSampleUnsupported;
    const PXColorScheme scheme = layout->colorScheme();
    if (scheme != PXColorSchemeGray && scheme != PXColorSchemeRGB)
        return Status::WriterColorUnsupported;
    // Fixes the path every later call takes.
    m_eightBit = type == PXSampleTypeUInt8;
    return Status::Ok;
}

int JpegImageWriter::shimFailure(int status) {
    // Only a JPEG failure with an encoder present gets the encoder's message as detail; the status
    // comes back unchanged.
    if (status == Status::WriterJpegFailed && m_encoder) {
        pushStatusDetail(status);
        (void)addStatusDetailText(m_encoder->message);
    }
    return status;
}

int JpegImageWriter::writeBegin(const PXISceneRect& scene) {
    if (!image() || !image()->pixelProps())
        return Status::NullPointer;
    if (const int status = PXIGeoFileImageWriter::writeBegin(scene))
        return status;
    const PXIPixel& layout = *image()->pixelProps();
    const PXColorScheme scheme = layout.colorScheme();
    // Failures from here on go through failWrite, since the base writeBegin has already succeeded.
    if (scheme != PXColorSchemeGray && scheme != PXColorSchemeRGB)
        return failWrite(Status::WriterColorUnsupported);
    m_width = std::uint32_t(std::max(scene.numColumns(), 0));
    m_height = std::uint32_t(std::max(scene.numRows(), 0));
    m_rowsKept = 0;
    PXIOStreamInf* stream = outputStream();
    if (!stream)
        return failWrite(Status::NoOutput);
    if (!m_eightBit) {
        // The whole scene is held as zeros first: 1000 by 500 RGB gives 1,500,000 samples,
        // 3,000,000 bytes.
        const std::uint64_t samples = std::uint64_t(m_width) * m_height * layout.numBands();
        if (const int status = statusOfVoid([&] { m_samples12.assign(std::size_t(samples), 0); }))
            return failWrite(status);
        // The 16-bit path creates no encoder; nothing is encoded until writeEnd.
        return Status::Ok;
    }
    m_encoder.reset(new (std::nothrow) jpegwriteshim::Encoder{});
    if (!m_encoder)
        return failWrite(Status::NoMemory);
    const jpegwriteshim::Settings settings{
        m_width,           m_height,
        layout.numBands(), scheme == PXColorSchemeRGB ? JCS_RGB : JCS_GRAYSCALE,
        m_quality,         m_smoothing,
    };
    // The encoder writes straight to the stream through writeWholeTo.
    if (const int status = jpegwriteshim::start(*m_encoder, writeWholeTo, stream, settings))
        return failWrite(shimFailure(status));
    return Status::Ok;
}

int JpegImageWriter::writeStrip(PXIBandBuffer& strip, const PXISceneRect&) {
    if (m_eightBit)
        return writeStrip8(strip);
    // Keeping a strip only copies memory and cannot fail.
    keepStrip12(strip);
    return Status::Ok;
}

int JpegImageWriter::writeStrip8(PXIBandBuffer& strip) {
    // Refuses strips when writeBegin did not start the encoder.
    if (!m_encoder || !m_encoder->created)
        return Status::WriterJpegFailed;
    if (const int status = statusOfVoid([&] { m_row.resize(interleavedRowBytes(strip)); }))
        return status;
    for (std::uint32_t row = 0; row < strip.height(); ++row) {
        // Each row is interleaved into m_row and handed over before the next, in strip order.
        interleaveRow(strip, row, m_row.data());
        if (const int status = jpegwriteshim::writeRow(*m_encoder, m_row.data()))
            return shimFailure(status);
    }
    return Status::Ok;
}

void JpegImageWriter::keepStrip12(PXIBandBuffer& strip) {
    // Rows past the scene's height are dropped, and columns past its width.
    const std::uint32_t rows = std::min(strip.height(), m_height - m_rowsKept);
    const std::uint32_t columns = std::min(strip.width(), m_width);
    for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
        for (std::uint32_t row = 0; row < rows; ++row) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(strip.rowData(band, row));
            std::uint16_t* out =
                &m_samples12[(std::size_t(band) * m_height + m_rowsKept + row) * m_width];
            for (std::uint32_t x = 0; x < columns; ++x)
                out[x] = std::min(in[x], kTwelveBitMax);
        }
    }
    m_rowsKept += rows;
}

int JpegImageWriter::finish12() {
    registerDrivers();
    const int bands = int(image()->pixelProps()->numBands());
    PXLocaleGuard locale;
    // GDAL's text handling runs under the C numeric locale, restored when the guard leaves scope.
    if (const int status = locale.set(LC_NUMERIC, "C"))
        return status;
    GdalErrorCapture capture;
    GDALDriverH memory = GDALGetDriverByName("MEM");
    GDALDriverH jpeg = GDALGetDriverByName("JPEG");
    if (!memory || !jpeg)
        return Status::WriterJpegFailed;
    GdalDataset source(
        GDALCreate(memory, "", int(m_width), int(m_height), bands, GDT_UInt16, nullptr));
    if (!source)
        return Status::WriterJpegFailed;
    // Zero spacings read m_samples12 as packed band-sequential, the order keepStrip12 stores.
    if (GDALDatasetRasterIO(source.get(), GF_Write, 0, 0, int(m_width), int(m_height),
                            m_samples12.data(), int(m_width), int(m_height), GDT_UInt16, bands,
                            nullptr, 0, 0, 0) != CE_None)
        return Status::WriterJpegFailed;
    const std::string quality = "QUALITY=" + std::to_string(m_quality);
    // Quality outside 1 to 100 leaves the option list empty, so the driver's default applies.
    const char* options[] = {m_quality >= 1 && m_quality <= 100 ? quality.c_str() : nullptr,
                             nullptr};
    const MemoryFile file(memoryFileName());
    GdalDataset copy(GDALCreateCopy(jpeg, file.name(), source.get(), FALSE,
                                    const_cast<char**>(options), nullptr, nullptr));
    // An error captured from GDAL fails the write even when a dataset came back, with GDAL's
    // message as detail.
    if (!copy || capture.failed()) {
        pushStatusDetail(Status::WriterJpegFailed);
        (void)addStatusDetailText(capture.message().c_str());
        return Status::WriterJpegFailed;
    }
    // Closing the copy first finishes the JPEG in the memory file before its bytes are fetched.
    copy.reset();
    vsi_l_offset length = 0;
    // The buffer stays owned by the memory file, freed when file is destroyed after the output
    // write.
    const GByte* bytes = VSIGetMemFileBuffer(file.name(), &length, FALSE);
    if (!bytes)
        return Status::WriterJpegFailed;
    if (!writeWhole(*outputStream(), bytes, length))
        return outputFailure(*outputStream());
    return Status::Ok;
}

int JpegImageWriter::writeEnd() {
    int status = Status::Ok;
    if (m_eightBit) {
        // A write being given up is not finished: its rows are missing.
        if (m_encoder && m_encoder->created) {
            // Dropping the encoder without finishing keeps a partial JPEG from being completed.
            if (isFailing())
                jpegwriteshim::destroy(*m_encoder);
            else
                status = shimFailure(jpegwriteshim::finish(*m_encoder));
        }
        // Released on both outcomes, so a later write starts with no encoder.
        m_encoder.reset();
    } else if (!isFailing() && !m_samples12.empty()) {
        // Encoded only when the write is not failing and a scene was kept.
        status = statusOf([&] { return finish12(); });
    }
    // The kept scene is emptied whatever the outcome.
    m_samples12 = {};
    if (status != Status::Ok)
        return failWrite(status);
    // Reached only when the JPEG is complete, so the base closes a finished file.
    return PXIGeoFileImageWriter::writeEnd();
}

} // namespace Parvix
