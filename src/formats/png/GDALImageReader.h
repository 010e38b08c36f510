#pragma once

#include "formats/png/GdalLibrary.h"
#include "image/stage/PXIGeoImageReader.h"
#include "support/path/PXFilePath.h"

#include <cstdint>

namespace Parvix {

struct GdalAxisPart;

// Reads a raster file through the GDAL driver a subclass registers. Selective, and readable at
// every power-of-two magnification down to 2^-9: GDAL decimates the file's rows and columns.
// Palette images whose palette is not an identity ramp are delivered as the colours they stand
// for; an identity ramp reads as grey. A PNG's transparent colour (tRNS of a grey or RGB image)
// becomes an alpha band after its colour bands, GDAL's mask of it: such a PNG reads as one with
// its alpha stored does.
class GDALImageReader : public PXIGeoImageReader {
public:
    ~GDALImageReader() override;

    // Status::ReaderFileNotOpened, GdalColorUnsupported, GdalPaletteMissing, GdalTypeUnsupported,
    // GdalBandTypesDiffer, NoMemory; else the world file's status.
    [[nodiscard]] int initialize(const PXFilePath& file, bool useWorldFile);

    const char* sourceName() const override { return m_path.utf8Path(); }
    [[nodiscard]] int decodeBegin(const PXIPixel&, const PXISceneRect&) override { return 0; }
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override { return 0; }

    bool expandsPalette() const { return m_expandPalette; }

protected:
    GDALImageReader() : PXIGeoImageReader(true) {}

    virtual void registerDriver() = 0;
    virtual void makePixel(PXIPixel& out, PXColorScheme scheme, std::uint16_t bands,
                           PXSampleType type);
    [[nodiscard]] virtual int finishInitialize();

private:
    [[nodiscard]] int openDataset();
    [[nodiscard]] int takeBandValues(const PXIPixel& layout);
    [[nodiscard]] int readBand(PXIBandBuffer& strip, std::uint16_t band, int fileBand,
                               const GdalAxisPart& columns, const GdalAxisPart& rows);
    void expandPalette(PXIBandBuffer& strip, std::uint16_t indexBand, std::uint32_t columns,
                       std::uint32_t rows);

    PXFilePath m_path;
    GdalDataset m_dataset;
    bool m_expandPalette = true;
    // The last band is GDAL's mask of the transparent colour.
    bool m_maskAlpha = false;
};

} // namespace Parvix
