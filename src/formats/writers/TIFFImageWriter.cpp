/*
 * Writes a scene as a classic TIFF through libtiff. The writer's output stream is reached through
 * static client callbacks that receive the writer as their handle. writeBegin checks the size,
 * opens the TIFF and sets every tag: layout, Photoshop and ICC metadata, sample range and, when
 * enabled, GeoTIFF keys, a no-data value and resolution. writeStrip interleaves each row and
 * writes it as the next scanline, and writeEnd flushes the directory before the base closes the
 * output. Library errors collect in m_libraryErrors and stream failures in m_outputError, and both
 * are checked after libtiff calls that can fail.
 */
#include "formats/writers/TIFFImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFGeoTags.h"
#include "formats/tiff/TIFFStreamClient.h"
#include "formats/writers/WriterOutput.h"
#include "formats/writers/WriterRows.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/metadata/PXIMetadataEntry.h"
#include "image/pixel/PXISample.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/util/PXStatusDetail.h"

#include <xtiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Parvix {
namespace {

// A margin below the 4 GiB that classic TIFF's 32-bit offsets can reach, for tags and directory.
constexpr std::uint64_t kMaxTiffBytes = 4'293'967'296ULL;
// Tags of the image's metadata database, paired with TIFF tags in writeMetadataTags.
constexpr int kIccProfileTag = 500;
constexpr int kPhotoshopTag = 501;
constexpr ttag_t kNoDataTag = 42113;

char kNoDataName[] = "GDALNoDataValue";
// Registers the tag as a custom ASCII field with variable read and write counts and no passed
// count. writeNoData still asks libtiff whether the field expects a count.
TIFFFieldInfo kNoDataField[] = {{kNoDataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kNoDataName}};

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The types whose range fits the SHORT minimum and maximum sample tags.
bool isFullRangeType(PXSampleType type) {
    return type == PXSampleTypeUInt8 || type == PXSampleTypeUInt16;
}

// Signed integers map to INT, floats to IEEEFP, and every other type to UINT.
std::uint16_t sampleFormatOf(PXSampleType type) {
    switch (type) {
    case PXSampleTypeSInt8:
    case PXSampleTypeSInt16:
    case PXSampleTypeSInt32:
        return SAMPLEFORMAT_INT;
    case PXSampleTypeFloat32:
    case PXSampleTypeFloat64:
        return SAMPLEFORMAT_IEEEFP;
    default:
        return SAMPLEFORMAT_UINT;
    }
}

} // namespace

// Every callback casts the handle back to the writer given to TIFFClientOpenExt in openTiff.
tmsize_t TIFFImageWriter::readOutput(thandle_t self, void* buffer, tmsize_t count) {
    return tiffclient::read(static_cast<TIFFImageWriter*>(self)->outputStream(), buffer, count);
}

tmsize_t TIFFImageWriter::writeOutput(thandle_t self, void* buffer, tmsize_t count) {
    auto& writer = *static_cast<TIFFImageWriter*>(self);
    PXIOStreamInf& stream = *writer.outputStream();
    // Zero or negative counts write nothing and report 0.
    if (count <= 0)
        return 0;
    if (writeWhole(stream, buffer, std::uint64_t(count)))
        return count;
    // A short or failed write returns 0, which libtiff takes as a failed write. The stream's
    // failure is also kept, because libtiff may not pass it on.
    writer.noteOutputFailure(outputFailure(stream));
    return 0;
}

toff_t TIFFImageWriter::seekOutput(thandle_t self, toff_t offset, int whence) {
    auto& writer = *static_cast<TIFFImageWriter*>(self);
    const toff_t position = tiffclient::seek(writer.outputStream(), offset, whence);
    // toff_t(-1) is the failed-seek value. It is handed back to libtiff, and the stream's failure
    // is kept.
    if (position == toff_t(-1))
        writer.noteOutputFailure(outputFailure(*writer.outputStream()));
    return position;
}

// The base opened the output and closes it, and tells a failed close from a good one.
int TIFFImageWriter::leaveOutputOpen(thandle_t) {
    // 0 tells libtiff the close succeeded while the stream itself stays open.
    return 0;
}

toff_t TIFFImageWriter::outputSize(thandle_t self) {
    return tiffclient::size(static_cast<TIFFImageWriter*>(self)->outputStream());
}

void TIFFImageWriter::noteOutputFailure(int error) {
    // libtiff does not report every failed write or seek (a directory whose seek failed goes out
    // at the wrong place without a word), so the first one is kept here.
    if (m_outputError == Status::Ok)
        m_outputError = error;
}

void TIFFImageWriter::TiffClose::operator()(TIFF* tiff) const {
    XTIFFClose(tiff);
}

TIFFImageWriter::TIFFImageWriter(bool writeGeoKeys)
    : PXIGeoFileImageWriter(true), m_writeGeoKeys(writeGeoKeys) {}

TIFFImageWriter::~TIFFImageWriter() = default;

// Any other code is refused and leaves m_compression unchanged.
int TIFFImageWriter::setCompression(int compression) {
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_ADOBE_DEFLATE)
        return Status::InvalidArgument;
    m_compression = std::uint16_t(compression);
    return Status::Ok;
}

int TIFFImageWriter::initialize(PXIImageStage* image) {
    if (const int status = PXIImageWriter::initialize(image))
        return status;
    const PXIPixel* layout = image->pixelProps();
    if (!layout)
        return Status::WriterSampleUnsupported;
    const PXSampleType type = layout->sampleType();
    // Accepts only the types whose enum values lie from UInt8 to Float64.
    if (type < PXSampleTypeUInt8 || type > PXSampleTypeFloat64)
        return Status::WriterSampleUnsupported;
    const PXColorScheme base = layout->baseColorScheme();
    if (base != PXColorSchemeGray && base != PXColorSchemeRGB && base != PXColorSchemeCMYK &&
        base != PXColorSchemeMultispectral)
        return Status::WriterColorUnsupported;
    return Status::Ok;
}

// A recorded library error wins over the fallback and is pushed as status detail with its message.
// The record is cleared either way, so the next call starts clean.
int TIFFImageWriter::takeLibraryError(int fallback) {
    const int status = m_libraryErrors.error() ? m_libraryErrors.error() : fallback;
    if (m_libraryErrors.error()) {
        pushStatusDetail(m_libraryErrors.error());
        (void)addStatusDetailText(m_libraryErrors.message());
    }
    m_libraryErrors.clear();
    return status;
}

// Success needs both a nonzero result and no error recorded by the handler during the call.
int TIFFImageWriter::tagSet(int ok) {
    if (ok && !m_libraryErrors.error())
        return Status::Ok;
    return takeLibraryError(Status::WriterTiffTagRefused);
}

int TIFFImageWriter::writeBegin(const PXISceneRect& scene) {
    if (!image() || !image()->pixelProps())
        return Status::NullPointer;
    const PXIPixel& layout = *image()->pixelProps();
    // Checked before anything is opened, with negative counts clamped to 0. For example, 40000
    // columns × 3 bytes × 40000 rows is 4.8 billion bytes, above kMaxTiffBytes, so
    // WriterSceneTooLarge returns and no output is created.
    const std::uint64_t bytes = std::uint64_t(std::max(scene.numColumns(), 0)) *
                                layout.bytesPerPixel() *
                                std::uint64_t(std::max(scene.numRows(), 0));
    if (bytes > kMaxTiffBytes)
        return Status::WriterSceneTooLarge;
    if (const int status = PXIGeoFileImageWriter::writeBegin(scene))
        return status;
    // Errors left from an earlier write must not be charged to this one.
    m_libraryErrors.clear();
    m_outputError = Status::Ok;
    // From here a failure takes away the new output.
    if (const int status = openTiff())
        return failWrite(status);
    if (const int status = writeTags(scene))
        return failWrite(status);
    // Index of the next scanline, counted across all strips.
    m_row = 0;
    return Status::Ok;
}

int TIFFImageWriter::openTiff() {
    // Registered before the open so libtiff knows the GeoTIFF tags when they are set.
    registerGeoTiffTags();
    PXIOStreamInf* stream = outputStream();
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Status::NoMemory;
    // Routes libtiff's errors for this TIFF into m_libraryErrors.
    m_libraryErrors.install(options.get());
    const char* name = stream && stream->uri() ? stream->uri() : "";
    // "w4" opens for writing as classic TIFF, whose 32-bit offsets the size check in writeBegin
    // keeps in reach. Without a stream nothing is opened, and the branch below reports
    // WriterTiffNotOpened.
    if (stream)
        m_tiff.reset(TIFFClientOpenExt(name, "w4", this, readOutput, writeOutput, seekOutput,
                                       leaveOutputOpen, outputSize, tiffclient::map,
                                       tiffclient::unmap, options.get()));
    if (!m_tiff) {
        // Any message from the failed open is dropped. The detail carries WriterTiffNotOpened and
        // the output path instead.
        m_libraryErrors.clear();
        pushStatusDetail(Status::WriterTiffNotOpened);
        if (const PXFilePath* path = outputPath())
            addStatusDetailPath(*path);
        return Status::WriterTiffNotOpened;
    }
    return Status::Ok;
}

// Stops at the first tag group that fails. Geo keys and no-data are written only when the writer
// was built with writeGeoKeys.
int TIFFImageWriter::writeTags(const PXISceneRect& scene) {
    if (const int status = writeLayoutTags(scene))
        return status;
    if (const int status = writeMetadataTags())
        return status;
    if (const int status = writeSampleRange())
        return status;
    if (m_writeGeoKeys) {
        if (const int status = writeGeoTags(scene))
            return status;
        if (const int status = writeNoData())
            return status;
    }
    if (m_writeResolutionTags)
        return writeResolution();
    return Status::Ok;
}

int TIFFImageWriter::writeLayoutTags(const PXISceneRect& scene) {
    TIFF* tiff = m_tiff.get();
    const PXIPixel& layout = *image()->pixelProps();
    const PXColorScheme base = layout.baseColorScheme();
    // Grey and multispectral map to min-is-black, RGB to RGB, and CMYK to separated.
    std::uint16_t photometric = 0;
    if (base == PXColorSchemeGray || base == PXColorSchemeMultispectral)
        photometric = PHOTOMETRIC_MINISBLACK;
    else if (base == PXColorSchemeRGB)
        photometric = PHOTOMETRIC_RGB;
    else if (base == PXColorSchemeCMYK)
        photometric = PHOTOMETRIC_SEPARATED;
    // Bits come from the widest sample, so 2 bytes give 16.
    const auto bits = std::uint16_t(8 * layout.maxSampleBytes());
    // Every TIFFSetField runs, in the listed order, before any result is checked, and the loop
    // then reports the first refusal. Asking TIFFDefaultStripSize with 0 leaves the strip height
    // to libtiff.
    const int steps[] = {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(scene.numColumns())),
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(scene.numRows())),
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormatOf(layout.sampleType())),
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits),
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, m_compression),
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)),
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG),
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.numBands()),
    };
    for (const int ok : steps)
        if (const int status = tagSet(ok))
            return status;
    if (base == PXColorSchemeCMYK) {
        if (const int status = tagSet(TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK)))
            return status;
    }
    if (photometric == 0)
        return Status::WriterTiffNoPhotometric;
    if (const int status = tagSet(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric)))
        return status;
    // Declares one extra sample: associated alpha when the colour scheme has the premultiplied
    // bit, else unassociated.
    if (layout.hasAlpha()) {
        const std::uint16_t kind = (layout.colorScheme() & PXColorSchemePremultipliedBit)
                                       ? EXTRASAMPLE_ASSOCALPHA
                                       : EXTRASAMPLE_UNASSALPHA;
        if (const int status = tagSet(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind)))
            return status;
    }
    return Status::Ok;
}

int TIFFImageWriter::writeMetadataTags() {
    const PXIMetadataDatabase* metadata = image()->metadata();
    if (!metadata)
        return Status::Ok;
    const std::pair<int, ttag_t> tags[] = {{kPhotoshopTag, TIFFTAG_PHOTOSHOP},
                                           {kIccProfileTag, TIFFTAG_ICCPROFILE}};
    // An absent entry is skipped, while a present one that is not a vector fails the write.
    for (const auto& [metadataTag, tiffTag] : tags) {
        const PXIMetadataEntry* entry = nullptr;
        if (metadata->findByTag(metadataTag, entry) != Status::Ok || !entry)
            continue;
        if (!entry->isVector())
            return Status::WriterTiffMetadataNotVector;
        int length = 0;
        const void* values = entry->vectorData(length);
        // The tag's count is the entry's data size in bytes.
        const auto bytes = std::uint32_t(entry->dataSize());
        if (const int status = tagSet(TIFFSetField(m_tiff.get(), tiffTag, bytes, values)))
            return status;
    }
    return Status::Ok;
}

int TIFFImageWriter::writeSampleRange() {
    const PXIImageStage& stage = *image();
    const PXIPixel* low = stage.minDynamicRange();
    const PXIPixel* high = stage.maxDynamicRange();
    // Nothing is written when either range pixel is missing or the range is full.
    if (!low || !high || stage.isFullDynamicRange())
        return Status::Ok;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    // The range spans all bands present in both pixels: lows 10, 20, 5 and highs 200, 250, 240
    // give 5 and 250. With no bands, smallest stays infinite and the check below skips the tags,
    // as it does for NaN.
    for (std::uint16_t band = 0; band < low->numBands() && band < high->numBands(); ++band) {
        smallest = std::min(smallest, low->sample(band).valueAsDouble());
        largest = std::max(largest, high->sample(band).valueAsDouble());
    }
    if (!(smallest <= largest))
        return Status::Ok;
    TIFF* tiff = m_tiff.get();
    // 280 and 281 are SHORT: only unsigned 8- and 16-bit ranges fit them; the others keep their
    // own type in 340 and 341, which libtiff writes in the samples' format.
    if (isFullRangeType(stage.pixelProps()->sampleType())) {
        // The conversion truncates, so 12.9 becomes 12.
        if (const int status =
                tagSet(TIFFSetField(tiff, TIFFTAG_MINSAMPLEVALUE, std::uint16_t(smallest))))
            return status;
        return tagSet(TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, std::uint16_t(largest)));
    }
    if (const int status = tagSet(TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, smallest)))
        return status;
    return tagSet(TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, largest));
}

int TIFFImageWriter::writeGeoTags(const PXISceneRect& scene) {
    const PXIImageStage& stage = *image();
    // Works on a local database built from the image's metadata, or from an empty one when there
    // is none. Keys are added to it, and the TIFF directory is then derived from it.
    return statusOf([&] {
        const PXIMetadataDatabase empty;
        PXIMetadataDatabase database(stage.metadata() ? *stage.metadata() : empty);
        PXIMetadataEditor editor(database);
        // Set first, before any coordinate keys go into the database.
        if (const int status = editor.setUInt16ByName("GEOTIFF_NUM::1025::GTRasterTypeGeoKey", 1))
            return status;
        if (const PXIGeoCoordinates* geo = stage.geoCoordinates()) {
            // Coordinates are narrowed to the written scene before they go into the database.
            const PXIGeoCoordinates sceneGeo = geo->forScene(scene);
            if (const int status = sceneGeo.writeToMetadata(database))
                return status;
            // A system GDAL cannot read, or cannot put into keys, is left out: the picture and
            // its position are written without it, as the open showed them.
            if (sceneGeo.wkt()) {
                const int status = geoTiffMetadataFromWkt(sceneGeo.wkt(), database);
                if (status != Status::Ok && status != Status::Failure &&
                    status != Status::GeoSystemNamesFile)
                    return status;
            }
        }
        PXITiffDirectory directory;
        if (const int status = geoTiffDirectoryFromMetadata(database, directory))
            return status;
        TIFF* tiff = m_tiff.get();
        for (const auto& entry : directory.entries()) {
            const std::uint16_t tag = entry->tag();
            const auto count = std::uint32_t(entry->count());
            int ok = 1;
            // Only the listed tags are written: the counted ones with their count and data, and
            // 34737 as a string. Any other entry is skipped without a check.
            switch (tag) {
            case 33550:
            case 33920:
            case 33922:
            case 34264:
            case 34736:
            case 34735:
                ok = TIFFSetField(tiff, tag, count, entry->data());
                break;
            case 34737:
                ok = TIFFSetField(tiff, tag, reinterpret_cast<const char*>(entry->data()));
                break;
            default:
                continue;
            }
            if (const int status = tagSet(ok))
                return status;
        }
        return Status::Ok;
    });
}

int TIFFImageWriter::writeNoData() {
    const PXIPixel* noData = image()->noDataPixel();
    if (!noData || noData->numBands() == 0)
        return Status::Ok;
    // The tag holds one value for every band: a no-data colour whose bands differ has none that
    // marks its pixels alone.
    const double first = noData->sample(0).valueAsDouble();
    for (std::uint16_t band = 1; band < noData->numBands(); ++band) {
        const double value = noData->sample(band).valueAsDouble();
        // NaN counts as equal to NaN, so an all-NaN no-data value is still written.
        if (value != first && !(std::isnan(value) && std::isnan(first)))
            return Status::Ok;
    }
    // Never the user's locale: a decimal comma would be read back as the integer part.
    char text[64] = {};
    // to_chars without a format gives the shortest text that reads back as the same double, so
    // -9999 becomes "-9999". One byte is held back for the terminator.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, noData->sample(0).valueAsDouble());
    if (error != std::errc())
        return Status::WriterTiffTagRefused;
    *end = '\0';
    TIFF* tiff = m_tiff.get();
    // Merged on every call so the tag is known to this TIFF before it is set.
    TIFFMergeFieldInfo(tiff, kNoDataField, 1);
    const TIFFField* field = TIFFFieldWithTag(tiff, kNoDataTag);
    // When the field expects a count, the count includes the terminator, so "-9999" passes 6.
    const int ok = field && TIFFFieldPassCount(field)
                       ? TIFFSetField(tiff, kNoDataTag, std::uint32_t(end - text + 1), text)
                       : TIFFSetField(tiff, kNoDataTag, text);
    return tagSet(ok);
}

int TIFFImageWriter::writeResolution() {
    const PXIGeoCoordinates* geo = image()->geoCoordinates();
    if (!geo)
        return Status::Ok;
    TIFF* tiff = m_tiff.get();
    // Each resolution is the absolute reciprocal of the geo resolution: 0.5 gives 2 and -0.25
    // gives 4.
    if (const int status =
            tagSet(TIFFSetField(tiff, TIFFTAG_XRESOLUTION, std::fabs(1 / geo->xResolution()))))
        return status;
    return tagSet(TIFFSetField(tiff, TIFFTAG_YRESOLUTION, std::fabs(1 / geo->yResolution())));
}

int TIFFImageWriter::writeStrip(PXIBandBuffer& strip, const PXISceneRect&) {
    if (!m_tiff)
        return Status::WriterTiffRowNotWritten;
    const std::uint64_t rowBytes = interleavedRowBytes(strip);
    if (const int status =
            statusOfVoid([&] { m_rowBuffer.resize(rowBytes); }, Status::WriterBufferNotGrown))
        return status;
    for (std::uint32_t row = 0; row < strip.height(); ++row) {
        interleaveRow(strip, row, m_rowBuffer.data());
        // m_row carries on from the previous strip, so strips must arrive top to bottom. Library
        // errors are checked first, then stream failures, then the return value.
        const int written = TIFFWriteScanline(m_tiff.get(), m_rowBuffer.data(), m_row, 0);
        if (m_libraryErrors.error())
            return takeLibraryError(Status::WriterTiffLibraryError);
        if (m_outputError)
            return m_outputError;
        if (written < 0) {
            // Closing here leaves no TIFF, so later strips fail at once and writeEnd skips the
            // flush.
            m_tiff.reset();
            return Status::WriterTiffRowNotWritten;
        }
        ++m_row;
    }
    return Status::Ok;
}

int TIFFImageWriter::writeEnd() {
    int status = Status::Ok;
    if (m_tiff) {
        // The directory goes out here: a full disk shows now or never, since the close cannot
        // answer.
        const bool flushed = TIFFFlush(m_tiff.get()) == 1;
        // A library error takes precedence. A stream failure noted by the callbacks counts only
        // when libtiff reported nothing.
        if (!flushed || m_libraryErrors.error())
            status = takeLibraryError(Status::WriterTiffLibraryError);
        if (status == Status::Ok)
            status = m_outputError;
        // XTIFFClose runs here through TiffClose, before the base closes the stream.
        m_tiff.reset();
        m_libraryErrors.clear();
    }
    // A write that is already failing is not failed again. In every case the base writeEnd runs,
    // and a failure status here wins over its result.
    if (status != Status::Ok && !isFailing())
        return failWrite(status);
    const int closed = PXIGeoFileImageWriter::writeEnd();
    return status != Status::Ok ? status : closed;
}

} // namespace Parvix
