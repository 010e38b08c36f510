/*
 * Reads a TIFF through libtiff over a PXIOStreamInf and builds the reader's pixel layout, block
 * geometry, range, resolution, metadata and georeference from the directory libtiff opens.
 * initialize (a path, optionally with world files) and initializeStream (a given stream) both go
 * through openTiff. openTiff opens libtiff with a memory cap and per-file error handlers, then
 * runs the read steps in a fixed order: pixel properties before layout, and the raw directory
 * before range and GeoTIFF. Errors recorded by m_libraryErrors are turned into statuses by
 * takeLibraryError. The stream is closed again once opening finishes.
 */
#include "formats/tiff/TIFFXImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/tiff/TIFFCompressionName.h"
#include "formats/tiff/TIFFGdalStatistics.h"
#include "formats/tiff/TIFFGeoTags.h"
#include "formats/tiff/TIFFStreamClient.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXIPixelLookupTable.h"
#include "image/pixel/PXISample.h"
#include "image/pixel/PXNoDataAlone.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"
#include "support/util/PXCNumberScan.h"
#include "support/util/PXStatusDetail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace Parvix {
namespace {

// libtiff's own allocations for one file (tag arrays, strip tables) stay below this.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t(256) << 20;
// A block may hold at most this many bytes unpacked, and at most kMaxExpansion times the bytes
// of the whole file: a few damaged header bytes must not make the reader ask for gigabytes.
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t(1) << 31;
constexpr std::uint64_t kMaxExpansion = 4096;
// GDAL's private tags: the no-data value and the metadata XML that readGdalStatistics parses.
constexpr std::uint32_t kGdalNoDataTag = 42113;
constexpr std::uint16_t kGdalMetadataTag = 42112;
// Metadata-database tags under which the ICC profile and Photoshop blocks are stored.
constexpr int kIccProfileTag = 500;
constexpr int kPhotoshopTag = 501;

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// a x b, or nothing past 2^63.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    // The bound is 2^63, not 2^64. With a = 2 and b = 2^62, 2^63 / a is 2^62, so b is not greater
    // and the product 2^63 is accepted; b = 2^62 + 1 is refused.
    if (a != 0 && b > (std::uint64_t(1) << 63) / a)
        return false;
    out = a * b;
    return true;
}

// The text of GDAL's metadata tag up to its first zero byte; empty without one.
std::string_view gdalMetadataText(const PXITiffDirectory& directory) {
    // Only an ASCII entry counts. The length is the smaller of the declared count and the bytes
    // actually held, so a count larger than the data cannot reach past it.
    const PXITiffEntry* entry = directory.find(kGdalMetadataTag);
    if (!entry || entry->type() != PXTiffAscii)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(entry->data()),
                                std::min<std::uint64_t>(entry->count(), entry->dataSize()));
    return text.substr(0, text.find('\0'));
}

} // namespace

TIFFXImageReader::TIFFXImageReader() : PXIGeoImageReader(true) {}

TIFFXImageReader::~TIFFXImageReader() = default;

// Returns the recorded status if there is one, otherwise fallback. The record is always cleared,
// so the next libtiff call starts clean. A recorded error is pushed as status detail with its
// message, and the message is also kept in m_libraryMessage; when that copy cannot be allocated,
// m_libraryMessage stays as it was.
int TIFFXImageReader::takeLibraryError(int fallback) {
    const int status = m_libraryErrors.error() ? m_libraryErrors.error() : fallback;
    if (m_libraryErrors.error()) {
        pushStatusDetail(m_libraryErrors.error());
        (void)addStatusDetailText(m_libraryErrors.message());
        // Without memory for the text the status still tells what failed.
        (void)statusOfVoid([&] { m_libraryMessage = m_libraryErrors.message(); });
    }
    m_libraryErrors.clear();
    return status;
}

// A file that cannot be opened gives ReaderFileNotOpened with the path as detail. World files are
// read only after openTiff, since they start from the geo coordinates the TIFF set. Whether one
// was found changes the input-format text, and the file size comes from the path.
int TIFFXImageReader::initialize(const PXFilePath& file, bool useWorldFile) {
    if (const int status = PXIGeoImageReader::initialize(useWorldFile))
        return status;
    if (const int status = statusOfVoid([&] {
            m_path = file;
            m_name = file.utf8Path() ? file.utf8Path() : "";
        }))
        return status;
    std::unique_ptr<PXIOStreamInf> stream = openFileStream(file, "rb");
    if (!stream) {
        pushStatusDetail(Status::ReaderFileNotOpened);
        addStatusDetailPath(file);
        return Status::ReaderFileNotOpened;
    }
    m_stream = std::move(stream);
    if (const int status = openTiff())
        return status;
    bool found = false;
    if (useWorldFile) {
        if (const int status = readWorldFiles(found))
            return status;
    }
    PXIMetadataEditor editor(*m_metadata);
    if (const int status = editor.setInputFormat(found ? "TIFF w/ World File" : "TIFF"))
        return status;
    return editor.setInputFileSize(double(pathFileSize(file)));
}

// A null stream fails after base initialization, and a stream the caller left closed is opened
// here. With no path, no world file is looked for, and the size reported is the stream size that
// openTiff measured.
int TIFFXImageReader::initializeStream(std::unique_ptr<PXIOStreamInf> stream, const char* name) {
    if (const int status = PXIGeoImageReader::initialize(false))
        return status;
    if (!stream)
        return Status::ReaderFileNotOpened;
    if (const int status = statusOfVoid([&] { m_name = name ? name : ""; }))
        return status;
    m_stream = std::move(stream);
    if (!m_stream->isOpened() && m_stream->open() != 0)
        return Status::ReaderFileNotOpened;
    if (const int status = openTiff())
        return status;
    PXIMetadataEditor editor(*m_metadata);
    if (const int status = editor.setInputFormat("TIFF"))
        return status;
    return editor.setInputFileSize(double(m_fileSize));
}

int TIFFXImageReader::openTiff() {
    // Blocks decoded from another file are not this one's.
    m_cache.clear();
    // Reset here because readSampleRange returns before setting it when the layout's band count
    // differs from the samples per pixel, as with an expanded palette.
    m_rangeClaimed = false;
    m_fileSize = streamSize(*m_stream);
    // A negative size means the stream could not report one. The rewind puts libtiff's reads at
    // the header.
    if (m_fileSize < 0 || m_stream->seek(0, PXSeekBegin) != 0)
        return Status::ReaderFileNotOpened;
    // Must come before TIFFClientOpenExt so the GeoTIFF tags are known when libtiff parses the
    // directory.
    registerGeoTiffTags();
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Status::NoMemory;
    // libtiff refuses any single allocation above this cap for this file, such as one made from a
    // damaged tag count.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
    m_libraryErrors.install(options.get());
    // Mode "r" reads and "m" disables memory mapping. The stream pointer is the handle that every
    // tiffclient procedure receives.
    m_tiff.reset(TIFFClientOpenExt(
        m_name.c_str(), "rm", m_stream.get(), tiffclient::read, tiffclient::write, tiffclient::seek,
        tiffclient::close, tiffclient::size, tiffclient::map, tiffclient::unmap, options.get()));
    // An error recorded during the open fails it even when libtiff still returned a handle.
    if (!m_tiff || m_libraryErrors.error())
        return takeLibraryError(Status::TiffLibraryError);

    TIFF* tiff = m_tiff.get();
    if (const int status = PXIMetadataEditor(*m_metadata).setInputName(m_name.c_str()))
        return status;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Read without defaults, so a missing width or height stays 0.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    setDimensions(width, height);
    if (const int status = setDefaultGeoCoordinates(*this))
        return status;
    // An absent Compression tag yields libtiff's default of no compression.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &m_compression);

    // readPixelProps sets m_bits, m_sampleBytes and m_samplesPerPixel, which readLayout needs;
    // readSampleRange needs the pixel props and the raw directory.
    if (const int status = readPixelProps())
        return status;
    if (const int status = readLayout())
        return status;
    PXITiffDirectory directory;
    if (const int status = readDirectory(directory))
        return status;
    if (const int status = readSampleRange(directory))
        return status;
    if (const int status = readResolutionAndMetadata())
        return status;
    if (const int status = readGeoTiff(directory))
        return status;
    if (const int status = readOwnRange())
        return status;
    // True only for uncompressed data whose height is not one block tall. For example, height 1000
    // with 64-row strips is selective, while a single 1000-row strip is not.
    setIsSelective(m_compression == COMPRESSION_NONE && height != m_blockHeight);
    // The stream is open only while strips are decoded (a block that failed closed it).
    if (!m_stream->isOpened())
        return Status::Ok;
    // A failed close is reported as ReaderFileNotOpened.
    return m_stream->close() == 0 ? Status::Ok : Status::ReaderFileNotOpened;
}

// Derives the sample type and colour scheme from BitsPerSample, SampleFormat, SamplesPerPixel,
// Photometric and ExtraSamples, then sets the pixel props and the no-data value. Integer depths
// round up to 8, 16 or 32 bits: 12-bit unsigned becomes UInt16, with each band's bits set to 12.
int TIFFXImageReader::readPixelProps() {
    TIFF* tiff = m_tiff.get();
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &m_bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Photometric is read without a default, so an absent tag leaves 0, which is
    // PHOTOMETRIC_MINISWHITE. Such a file reads as grey when the sample count fits.
    m_photometric = 0;
    m_signed = false;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &m_photometric);
    m_samplesPerPixel = samples;
    if (m_bits == 0 || samples == 0)
        return Status::TiffSampleUnsupported;

    PXSampleType type = PXSampleTypeNone;
    if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT) {
        const bool sign = format == SAMPLEFORMAT_INT;
        m_signed = sign;
        if (m_bits <= 8)
            type = sign ? PXSampleTypeSInt8 : PXSampleTypeUInt8;
        else if (m_bits <= 16)
            type = sign ? PXSampleTypeSInt16 : PXSampleTypeUInt16;
        else if (m_bits <= 32)
            type = sign ? PXSampleTypeSInt32 : PXSampleTypeUInt32;
        else
            return Status::TiffTooManyBits;
        // libtiff hands out 24-bit samples in the file's byte order, not as a bit stream.
        if (m_bits == 24)
            return Status::TiffSampleUnsupported;
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        if (m_bits > 64)
            return Status::TiffTooManyBits;
        // Only whole floats: 16- and 24-bit floats would need a conversion of their own.
        if (m_bits != 32 && m_bits != 64)
            return Status::TiffSampleUnsupported;
        type = m_bits == 32 ? PXSampleTypeFloat32 : PXSampleTypeFloat64;
    } else {
        return Status::TiffSampleUnsupported;
    }
    m_sampleBytes = sampleTypeBytes(type);

    PXColorScheme alpha = 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // Only a single extra sample is read as alpha; several extras, or one of another kind, leave
    // alpha 0.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1 && extra) {
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA)
            alpha = PXColorSchemePremultipliedAlpha;
        else if (extra[0] == EXTRASAMPLE_UNASSALPHA)
            alpha = PXColorSchemeAlpha;
    }
    const std::uint16_t withAlpha = alpha ? 1 : 0;
    PXColorScheme scheme = PXColorSchemeMultispectral;
    switch (m_photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        // Grey with alpha needs exactly 2 samples. Any other count, such as 3, falls back to
        // multispectral.
        if (samples == 1 + withAlpha)
            scheme = PXColorSchemeGray;
        break;
    case PHOTOMETRIC_RGB:
        if (samples == 3 + withAlpha)
            scheme = PXColorSchemeRGB;
        break;
    case PHOTOMETRIC_PALETTE:
        break;
    // The sample count is not checked here, and a missing InkSet counts as CMYK.
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkSet = INKSET_CMYK;
        TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet);
        if (inkSet == INKSET_CMYK)
            scheme = PXColorSchemeCMYK;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        // YCbCr is accepted only as 3-sample JPEG data whose codec can be set to hand out RGB.
        // Every other YCbCr file is refused.
        if (m_compression != COMPRESSION_JPEG || samples != 3 ||
            !TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return Status::TiffPhotometricUnsupported;
        scheme = PXColorSchemeRGB;
        break;
    default:
        return Status::TiffPhotometricUnsupported;
    }
    if (scheme == PXColorSchemeMultispectral && m_photometric != PHOTOMETRIC_PALETTE)
        alpha = 0; // "any number of bands" has no last-band alpha to mark

    return statusOf([&] {
        PXIPixel layout;
        if (m_photometric == PHOTOMETRIC_PALETTE) {
            if (const int status = readPalette(samples, alpha, type, layout))
                return status;
        } else {
            layout = PXIPixel(scheme | alpha, samples, type);
            for (std::uint16_t b = 0; b < layout.numBands(); ++b)
                layout.sample(b).setBits(m_bits);
        }
        if (const int status = setPixelProps(layout))
            return status;
        return readNoData(layout);
    });
}

// Copies libtiff's 16-bit colormap into an 8-bit table stored as all reds, then all greens, then
// all blues, keeping the high byte (0xFF80 becomes 0xFF). A grey palette whose every entry equals
// its index needs no lookup (None), and any other grey palette maps index to grey (GreyLookup). A
// coloured palette expands each index into three bands (Expand), so the layout gains two bands.
// Every band is 8 bits because the colours are.
int TIFFXImageReader::readPalette(std::uint16_t samplesPerPixel, PXColorScheme alpha,
                                  PXSampleType type, PXIPixel& layout) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (!TIFFGetField(m_tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green ||
        !blue)
        return Status::TiffMissingLayout;
    // Indices wider than 16 bits, or samples that are not integers, cannot index a table of 1 <<
    // m_bits entries.
    if (m_bits > 16 || !isIntegerSampleType(type))
        return Status::TiffSampleUnsupported;
    m_paletteSize = std::uint32_t(1) << m_bits;
    m_paletteEntries.resize(std::size_t(m_paletteSize) * 3);
    bool grey = true;
    bool identity = true;
    for (std::uint32_t i = 0; i < m_paletteSize; ++i) {
        const auto r = std::uint8_t(red[i] >> 8);
        const auto g = std::uint8_t(green[i] >> 8);
        const auto b = std::uint8_t(blue[i] >> 8);
        m_paletteEntries[i] = r;
        m_paletteEntries[m_paletteSize + i] = g;
        m_paletteEntries[2 * std::size_t(m_paletteSize) + i] = b;
        grey = grey && r == g && g == b;
        // For palettes of more than 256 entries this is always false, since r never exceeds 255.
        identity = identity && r == i;
    }
    PXIPixelLookupTable table(PXIPixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), m_paletteSize);
    table.setEntries(m_paletteEntries.data());
    if (const int status = setPixelLookupTable(&table))
        return status;
    if (grey) {
        m_palette = identity ? Palette::None : Palette::GreyLookup;
        layout = PXIPixel(PXColorSchemeGray | alpha, samplesPerPixel, type);
    } else {
        m_palette = Palette::Expand;
        layout = PXIPixel(PXColorSchemeRGB | alpha, std::uint16_t(samplesPerPixel + 2), type);
    }
    for (std::uint16_t b = 0; b < layout.numBands(); ++b)
        layout.sample(b).setBits(8);
    return Status::Ok;
}

int TIFFXImageReader::readNoData(const PXIPixel& layout) {
    const TIFFField* field = TIFFFindField(m_tiff.get(), kGdalNoDataTag, TIFF_ANY);
    if (!field)
        return Status::Ok;
    // The tag is libtiff's anonymous field unless GDAL, loaded in the same process, registered
    // it (as a text without a count): the call's arguments follow the field's definition.
    std::uint32_t count = 0;
    void* data = nullptr;
    bool got = false;
    // How the value is fetched depends on how the field is defined. A registered ASCII field
    // without a count is measured with strlen. A TIFF_VARIABLE2 field passes a 32-bit count, and
    // any other counted field passes a 16-bit one. A count of the wrong width would misread the
    // variadic arguments.
    if (!TIFFFieldPassCount(field)) {
        got = TIFFFieldDataType(field) == TIFF_ASCII &&
              TIFFGetField(m_tiff.get(), kGdalNoDataTag, &data) && data;
        count = got ? std::uint32_t(std::strlen(static_cast<const char*>(data))) : 0;
    } else if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        got = TIFFGetField(m_tiff.get(), kGdalNoDataTag, &count, &data);
    } else {
        std::uint16_t count16 = 0;
        got = TIFFGetField(m_tiff.get(), kGdalNoDataTag, &count16, &data);
        count = count16;
    }
    if (!got || !data || !count)
        return Status::Ok;
    double value = 0;
    switch (TIFFFieldDataType(field)) {
    case TIFF_ASCII: {
        // The number alone, read as the C locale writes it: an empty text, or one that holds
        // anything else, is no no-data value, as GDAL reads an empty one.
        const std::string text(static_cast<const char*>(data), count);
        const char* first = text.c_str();
        const char* last = first + std::strlen(first);
        // The whole text must be one number, with at most trailing whitespace: "-9999 \n" is read,
        // "-9999x" is not.
        const char* end = scanCDouble(first, last, value);
        if (!end || std::string_view(end, std::size_t(last - end)).find_first_not_of(" \t\r\n") !=
                        std::string_view::npos)
            return Status::Ok;
        break;
    }
    case TIFF_DOUBLE:
        // Only the first element of a numeric tag is used.
        value = *static_cast<const double*>(data);
        break;
    case TIFF_FLOAT:
        value = *static_cast<const float*>(data);
        break;
    default:
        return Status::Ok;
    }
    // When sampleTypeHolds rejects the value for the layout's sample type, no no-data pixel is set
    // at all.
    if (!sampleTypeHolds(layout.sampleType(), value))
        return Status::Ok;
    // A palette's no-data value is an index: its pixels show that entry's colour, which is no
    // no-data colour where other entries share it.
    if (m_palette != Palette::None) {
        const PXIPixelLookupTable* table = pixelLookupTable();
        if (!table)
            return Status::Ok;
        // The lookup is over three bands for an expanded palette and one band for a grey lookup.
        const std::uint16_t entryBands = m_palette == Palette::Expand ? 3 : 1;
        const std::optional<PXIPixel> noData =
            paletteNoData(*table, value, entryBands, m_paletteSize, layout);
        return setNoDataPixel(noData ? &*noData : nullptr);
    }
    // Every band of the no-data pixel gets the same value.
    PXIPixel noData(layout);
    noData.setAllValues(value);
    return setNoDataPixel(&noData);
}

// Computes block geometry and sizes. A strip is full width with RowsPerStrip rows, capped at the
// height, so an absent tag gives one strip for the whole image. A tile uses TileWidth and
// TileLength. Block counts round up: width 1000 with 256-wide tiles gives 4 blocks across.
int TIFFXImageReader::readLayout() {
    TIFF* tiff = m_tiff.get();
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
        pushStatusDetail(Status::TiffPlanarUnsupported);
        addStatusDetailInt(planar);
        return Status::TiffPlanarUnsupported;
    }
    // In separate planes, or with a single sample, each block holds one sample per pixel.
    m_interleaved = m_samplesPerPixel > 1 && planar == PLANARCONFIG_CONTIG;
    m_tiled = TIFFIsTiled(tiff) != 0;
    if (m_tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &m_blockWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &m_blockHeight);
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_blockWidth = width();
        m_blockHeight = std::min(rowsPerStrip, height());
    }
    if (m_blockWidth == 0 || m_blockHeight == 0)
        return Status::TiffMissingLayout;
    m_blocksAcross = std::uint32_t((std::uint64_t(width()) + m_blockWidth - 1) / m_blockWidth);
    m_blocksDown = std::uint32_t((std::uint64_t(height()) + m_blockHeight - 1) / m_blockHeight);
    (void)setStripHeight(int(std::min<std::uint32_t>(m_blockHeight, 0x7FFFFFFF)));

    const std::uint64_t perPixel = m_interleaved ? m_samplesPerPixel : 1;
    std::uint64_t rowBits = 0;
    std::uint64_t rowBytes = 0;
    std::uint64_t packed = 0;
    // rowBits is one stored row's packed size: 1000 pixels x 3 interleaved samples x 12 bits is
    // 36000 bits, so 4500 packed bytes. rowBytes is the unpacked size: 1000 x 3 x 2 bytes is 6000.
    // Any product beyond 2^63 fails.
    if (!multiply(std::uint64_t(m_blockWidth) * perPixel, m_bits, rowBits) ||
        !multiply(std::uint64_t(m_blockWidth) * perPixel, m_sampleBytes, rowBytes) ||
        !multiply(rowBytes, m_blockHeight, m_blockBytes) ||
        !multiply((rowBits + 7) / 8, m_blockHeight, packed))
        return Status::TiffLibraryError;
    m_packedRowBytes = (rowBits + 7) / 8;
    if (m_blockBytes > kMaxBlockBytes || packed > m_blockBytes)
        return Status::TiffLibraryError;
    return checkBlocksAgainstFile();
}

// Refuses geometry that the file cannot back. Uncompressed, one whole block's packed bytes must
// fit in the file. Compressed, the unpacked block may be at most kMaxExpansion times the file
// size, so a 100 KiB file allows blocks up to about 400 MiB.
int TIFFXImageReader::checkBlocksAgainstFile() {
    TIFF* tiff = m_tiff.get();
    const std::uint64_t fileSize = std::uint64_t(m_fileSize);
    // An uncompressed block is stored whole; a compressed one cannot expand beyond any codec's
    // ratio.
    if (m_compression == COMPRESSION_NONE ? m_packedRowBytes * m_blockHeight > fileSize
                                          : m_blockBytes / kMaxExpansion > fileSize)
        return Status::TiffLibraryError;
    // Separate planes store one block per sample for each position: 3 samples with 4 blocks across
    // and 5 down need 60 blocks.
    const std::uint64_t planes = m_interleaved ? 1 : m_samplesPerPixel;
    const std::uint64_t blocks = planes * m_blocksAcross * std::uint64_t(m_blocksDown);
    const std::uint64_t stored = m_tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (blocks > stored)
        return Status::TiffLibraryError;
    // Every needed block's offset and byte count must lie inside the file. The offset is checked
    // first, so fileSize - offset cannot wrap. A failure reading the tables passes on libtiff's
    // recorded error.
    for (std::uint64_t i = 0; i < blocks; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, std::uint32_t(i), &failed);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, std::uint32_t(i), &failed);
        if (failed || offset > fileSize || count > fileSize - offset)
            return takeLibraryError(Status::TiffLibraryError);
    }
    return Status::Ok;
}

int TIFFXImageReader::readDirectory(PXITiffDirectory& directory) {
    // Rewinds the stream, which libtiff has moved, before the raw directory is read.
    if (m_stream->seek(0, PXSeekBegin) != 0)
        return Status::ReaderFileNotOpened;
    // libtiff has opened this directory already: a part this reading refuses (the entries read
    // before it stay) costs only the tags that libtiff does not hand out.
    const int status = directory.read(*m_stream);
    return status == Status::NoMemory ? status : Status::Ok;
}

// Takes a per-band range from SMinSampleValue and SMaxSampleValue, which are per-sample doubles.
// It falls back to MinSampleValue and MaxSampleValue, one 16-bit value for every band, and then to
// GDAL's statistics. The minimum and maximum may come from different tags.
int TIFFXImageReader::readSampleRange(const PXITiffDirectory& directory) {
    TIFF* tiff = m_tiff.get();
    const PXIPixel& layout = *pixelProps();
    // An expanded palette has two more bands than samples, so no stored range applies to it.
    if (layout.numBands() != m_samplesPerPixel)
        return Status::Ok;
    // The stored values as doubles, which hold every integer and float sample exactly; each
    // is then set at the sample's own type.
    std::vector<double> minimum(m_samplesPerPixel);
    std::vector<double> maximum(m_samplesPerPixel);
    // PERSAMPLE_MULTI makes libtiff return the SMin and SMax values as one value per sample. It is
    // set back to PERSAMPLE_MERGED afterwards so later reads see libtiff's default again.
    TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
    double* smin = nullptr;
    double* smax = nullptr;
    // libtiff keeps one MinSampleValue and one MaxSampleValue for all samples.
    std::uint16_t min16 = 0;
    std::uint16_t max16 = 0;
    bool haveMin = false;
    bool haveMax = false;
    if (TIFFGetField(tiff, TIFFTAG_SMINSAMPLEVALUE, &smin) && smin) {
        minimum.assign(smin, smin + m_samplesPerPixel);
        haveMin = true;
    } else if (TIFFGetField(tiff, TIFFTAG_MINSAMPLEVALUE, &min16)) {
        minimum.assign(m_samplesPerPixel, min16);
        haveMin = true;
    }
    if (TIFFGetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, &smax) && smax) {
        maximum.assign(smax, smax + m_samplesPerPixel);
        haveMax = true;
    } else if (TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &max16)) {
        maximum.assign(m_samplesPerPixel, max16);
        haveMax = true;
    }
    TIFFSetField(tiff, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
    bool claimed = haveMin && haveMax;
    if (!claimed) {
        // GDAL keeps the range it computed in its metadata tag instead.
        if (const int status = readGdalStatistics(gdalMetadataText(directory), m_samplesPerPixel,
                                                  minimum, maximum, claimed))
            return status;
    }
    // A range counts as unclaimed when every band's minimum equals its maximum, since the vectors
    // are compared as a whole.
    claimed = claimed && minimum != maximum;
    m_rangeClaimed = claimed;
    return statusOf([&] {
        PXIPixel low(layout);
        PXIPixel high(layout);
        for (std::uint16_t b = 0; b < layout.numBands(); ++b) {
            low.sample(b).setValueFromDouble(minimum[b]);
            high.sample(b).setValueFromDouble(maximum[b]);
        }
        // A palette's bands hold its entries' colours, whatever the depth of its indices.
        const bool range = m_photometric == PHOTOMETRIC_PALETTE
                               ? claimed
                               : depthOrClaimedRange(layout, claimed, low, high);
        return range ? setDynamicRange(low, high) : Status::Ok;
    });
}

// Resolution becomes geo coordinates, and ResolutionUnit is not consulted. When both resolutions
// are absent, the coordinates are left alone. A missing one counts as 1, so XResolution 300 alone
// gives 1/300 and -1 as the scale arguments and height - 1 as the second one.
int TIFFXImageReader::readResolutionAndMetadata() {
    TIFF* tiff = m_tiff.get();
    float xResolution = 0;
    float yResolution = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
    if (xResolution != 0 || yResolution != 0) {
        const double xr = xResolution != 0 ? xResolution : 1.0;
        const double yr = yResolution != 0 ? yResolution : 1.0;
        const PXIGeoCoordinates geo(0.0, (double(height()) - 1) / yr, 1 / xr, -1 / yr, 0, 0,
                                    nullptr);
        if (const int status = setGeoCoordinates(geo))
            return status;
    }
    PXIMetadataEditor editor(*m_metadata);
    // The compression name is recorded only for compressed files.
    if (m_compression != COMPRESSION_NONE) {
        if (const int status = editor.setStringByName("IMAGE::INPUT_COMPRESSION_FORMAT",
                                                      tiffCompressionName(m_compression)))
            return status;
    }
    const struct {
        std::uint32_t tiffTag;
        int metadataTag;
    } blobs[] = {{TIFFTAG_PHOTOSHOP, kPhotoshopTag}, {TIFFTAG_ICCPROFILE, kIccProfileTag}};
    for (const auto& blob : blobs) {
        std::uint32_t count = 0;
        void* data = nullptr;
        // Each block must hold data, with a count that fits the int that setUInt8VectorByTag
        // takes.
        if (TIFFGetField(tiff, blob.tiffTag, &count, &data) && data && count > 0 &&
            count <= 0x7FFFFFFF) {
            if (const int status = editor.setUInt8VectorByTag(
                    blob.metadataTag, static_cast<const std::uint8_t*>(data), int(count)))
                return status;
        }
    }
    return Status::Ok;
}

int TIFFXImageReader::readGeoTiff(const PXITiffDirectory& directory) {
    if (!hasGeoTiffTags(directory))
        return Status::Ok;
    // The key entries stay in the metadata; the position is the reader's own, as with the other
    // readers, so that a world file read later is the only one left.
    const int status = metadataFromGeoTiffDirectory(directory, *m_metadata);
    PXIGeoCoordinates geo;
    bool found = false;
    int read = Status::Ok;
    if (status == Status::Ok)
        read = geo.readFromMetadata(*m_metadata, found);
    // This runs whether or not the keys converted, and its own failure takes precedence over the
    // earlier statuses.
    if (const int removed = PXIMetadataEditor(*m_metadata).removeImagePropertyTags())
        return removed;
    // Keys that cannot be read leave the image where the other tags put it: it still opens.
    if (status != Status::Ok)
        return status == Status::NoMemory ? status : Status::Ok;
    // A failure to read the coordinates is returned, unlike a failure to convert the keys.
    if (read != Status::Ok)
        return read;
    return found ? setGeoCoordinates(geo) : Status::Ok;
}

// Tries "tfw", then "tifw", beside the file. Each attempt starts from the current geo coordinates.
// The first world file that yields coordinates is used, and one that exists but yields nothing
// lets the next extension be tried. A read error goes through leaveOutSideFile.
int TIFFXImageReader::readWorldFiles(bool& found) {
    found = false;
    for (const char* extension : {"tfw", "tifw"}) {
        PXFilePath worldFile;
        if (const int status = statusOfVoid([&] { worldFile = m_path.withExtension(extension); }))
            return status;
        if (!pathExists(worldFile))
            continue;
        PXIGeoCoordinates geo = *geoCoordinates();
        if (const int status = geo.readWorldFileFor(worldFile, false, found))
            return leaveOutSideFile(status);
        if (found)
            return setGeoCoordinates(geo);
    }
    return Status::Ok;
}

} // namespace Parvix
