#pragma once

#include "image/stage/PXIGeoImageReader.h"
#include "support/path/PXFilePath.h"

#include "core/PXStatus.h"
#include "formats/tiff/TIFFLibraryErrors.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Parvix {

class PXIOStreamInf;
class PXITiffDirectory;
class PXSampleSpan;

// A TIFF file as the first stage of a pipeline, over libtiff: strips or tiles, samples stored
// together or in planes, integers of 1 to 32 bits, 32- and 64-bit floats, palettes, CMYK and
// JPEG-compressed YCbCr. Georeferencing comes from the resolution tags, then the GeoTIFF tags
// (with their keys as metadata), then a world file ("tfw", else "tifw"), each later one winning;
// a world file keeps the GeoTIFF's WKT. GDAL's band statistics give the dynamic range when the
// sample-range tags do not. Each strip band is read from the image band its sample names. The
// stream is open only while a strip is decoded.
class TIFFXImageReader : public PXIGeoImageReader {
public:
    // Reads everything but the pixels of the file; the first failure is the result and leaves
    // the reader unusable for reads.
    [[nodiscard]] int initialize(const PXFilePath& file, bool useWorldFile);
    // The same over a stream the reader takes (closed between reads, reopened for each strip),
    // named `name`, without a world file.
    [[nodiscard]] int initializeStream(std::unique_ptr<PXIOStreamInf> stream, const char* name);

    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;
    // Rows at their cost when a whole block row stays decoded, or blocks are single rows.
    bool supportsCapability(int capability) const override;
    const char* sourceName() const override { return m_name.c_str(); }
    // libtiff's own words ("module: message") for the last error it reported on this file, kept
    // after its status was answered so that a person can be shown them beside it; empty while
    // libtiff has said nothing.
    const std::string& libraryMessage() const { return m_libraryMessage; }

protected:
    TIFFXImageReader();
    ~TIFFXImageReader() override;

private:
    // How a palette image's bands come from its samples.
    enum class Palette {
        None,       // no palette, or a grey identity palette: the indices are the grey values
        GreyLookup, // all entries grey but not the identity: band 0 is entry(index)
        Expand,     // coloured: bands 0-2 are the entry's red, green and blue
    };

    struct TiffCloser {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };

    [[nodiscard]] int openTiff();
    [[nodiscard]] int readPixelProps();
    [[nodiscard]] int readPalette(std::uint16_t samplesPerPixel, PXColorScheme alpha,
                                  PXSampleType type, PXIPixel& layout);
    [[nodiscard]] int readLayout();
    [[nodiscard]] int checkBlocksAgainstFile();
    // The first directory again, as this system reads directories, for the tags libtiff has no
    // accessors for; what cannot be read of it is left out.
    [[nodiscard]] int readDirectory(PXITiffDirectory& directory);
    [[nodiscard]] int readSampleRange(const PXITiffDirectory& directory);
    // A float image whose file claims no range that holds its samples is shown over the range
    // of the samples a look at some of its blocks finds (see sampleBlocks).
    [[nodiscard]] int readOwnRange();
    // Each band's span of the samples of every block, or of blocks spread over a large image;
    // blocks that cannot be read are left out. Float samples only; while the stream is open.
    [[nodiscard]] int sampleBlocks(std::vector<PXSampleSpan>& spans);
    [[nodiscard]] int readResolutionAndMetadata();
    [[nodiscard]] int readGeoTiff(const PXITiffDirectory& directory);
    [[nodiscard]] int readNoData(const PXIPixel& layout);
    [[nodiscard]] int readWorldFiles(bool& found);

    [[nodiscard]] int decodeBlocks(PXIBandBuffer& strip, const PXISceneRect& scene);
    // Reads (and unpacks) block `index` unless it is the one held already.
    [[nodiscard]] int loadBlock(std::uint64_t index, std::uint32_t rows);
    // The held block's overlap with the scene into strip band `only`, or every band when
    // negative (blocks of interleaved samples).
    void copyBlock(PXIBandBuffer& strip, const PXISceneRect& scene, std::uint32_t blockColumn,
                   std::uint32_t blockRow, int only);
    // The sample (of a pixel, or plane) that image band `band` comes from.
    std::uint16_t sampleOfBand(std::uint16_t band) const;
    [[nodiscard]] int invertStrip(PXIBandBuffer& strip, const PXISceneRect& scene) const;
    // The recorded libtiff failure (or `fallback` when libtiff said nothing), cleared.
    [[nodiscard]] int takeLibraryError(int fallback);

    // libtiff's per-file handlers: record, never throw (they run inside libtiff's frames).

    PXFilePath m_path;
    std::string m_name;
    // Declared before the handle: libtiff closes through it when the handle goes.
    std::unique_ptr<PXIOStreamInf> m_stream;
    std::unique_ptr<TIFF, TiffCloser> m_tiff;
    std::int64_t m_fileSize = 0;

    // Status::TiffLibraryError once libtiff reported an error, until taken; the message beside.
    TIFFLibraryErrors m_libraryErrors{Status::TiffLibraryError};
    std::string m_libraryMessage;

    // Whether the file's tags gave the dynamic range (the stage's default is its type's).
    bool m_rangeClaimed = false;
    std::uint16_t m_compression = 0;
    std::uint16_t m_photometric = 0;
    bool m_tiled = false;
    bool m_interleaved = false;
    std::uint16_t m_samplesPerPixel = 1;
    std::uint16_t m_bits = 1;
    bool m_signed = false;           // integer samples in two's complement
    std::uint32_t m_sampleBytes = 1; // of the unpacked sample
    Palette m_palette = Palette::None;
    std::vector<std::uint8_t> m_paletteEntries; // red, green, blue planes of 2^bits entries
    std::uint32_t m_paletteSize = 0;

    std::uint32_t m_blockWidth = 0;
    std::uint32_t m_blockHeight = 0;
    std::uint32_t m_blocksAcross = 0;
    std::uint32_t m_blocksDown = 0;
    std::uint64_t m_packedRowBytes = 0;
    std::uint64_t m_blockBytes = 0; // unpacked
    std::vector<std::uint8_t> m_packed;
    // Unpacked blocks, kept from read to read: a slot per block column (and plane) when they fit
    // a budget (64 MiB), so that strips thinner than a block row, or not aligned with it, and
    // reads of a few rows each decode each block once.
    struct CachedBlock {
        std::uint64_t index = ~std::uint64_t(0);
        // Written whole by each decode before it is read: not zeroed first.
        std::unique_ptr<std::uint8_t[]> bytes;
    };
    std::vector<CachedBlock> m_cache;
    // The block row's blocks (and planes), and how many of them the cache keeps.
    std::uint64_t blocksInARow() const;
    std::uint64_t cacheSlots() const;
    const std::uint8_t* m_current = nullptr; // the block loadBlock made current
};

} // namespace Parvix
