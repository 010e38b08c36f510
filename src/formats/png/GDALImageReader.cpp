/*
 * Reads rasters through GDAL as the first stage of a pipeline. initialize registers the driver and
 * opens the dataset, where openDataset derives one pixel layout from every band's colour
 * interpretation and type. That layout may add an alpha band from a PNG transparency mask, or
 * replace a palette by its colours. takeBandValues then sets range and no-data values, and
 * finishInitialize takes GDAL's geotransform and then a sibling world file. decodeStrip splits
 * each strip into up to two parts per axis with axisOf, reads each part per band with readBand,
 * and finally expands palette indices into colours with expandPalette.
 */
#include "formats/png/GDALImageReader.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/png/GdalPalette_internal.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "image/pixel/PXClaimedRange.h"
#include "image/pixel/PXNoDataAlone.h"
#include "image/scene/PXIBandBuffer.h"
#include "support/lock/PXLocaleGuard.h"
#include "support/path/PXFileSystem.h"
#include "support/util/PXStatusDetail.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <string>
#include <string_view>

namespace Parvix {
namespace {

// The smallest magnification the reader accepts: one output sample per 512 file samples on an
// axis.
constexpr double kSmallestMagnification = 1.0 / 512;

// PXColorSchemeNone for an interpretation without a scheme; band 1 alone may be alpha.
PXColorScheme schemeOf(GDALColorInterp interpretation) {
    // An undefined interpretation counts as multispectral rather than unsupported, so bands
    // without one can still be read.
    switch (interpretation) {
    case GCI_Undefined:
        return PXColorSchemeMultispectral;
    case GCI_GrayIndex:
        return PXColorSchemeGray;
    case GCI_PaletteIndex:
        return PXColorSchemePalette;
    case GCI_RedBand:
    case GCI_GreenBand:
    case GCI_BlueBand:
        return PXColorSchemeRGB;
    case GCI_AlphaBand:
        return PXColorSchemeAlpha;
    case GCI_CyanBand:
    case GCI_MagentaBand:
    case GCI_YellowBand:
    case GCI_BlackBand:
        return PXColorSchemeCMYK;
    default:
        return PXColorSchemeNone;
    }
}

// The bits of a band's samples that count, as GDAL's driver tells them for depths that do not
// fill the band's type (a PNG of 1, 2 or 4 bits); 0 where it tells none, or no number.
std::uint32_t significantBits(GDALRasterBandH band) {
    // Read from GDAL's IMAGE_STRUCTURE metadata domain, where a driver may report a depth narrower
    // than the band's type.
    const char* text = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    if (!text)
        return 0;
    const std::string_view digits(text);
    std::uint32_t bits = 0;
    // The whole text must be digits that fit: "4" gives 4, while "4x", an empty string or an
    // overflowing number give 0.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    return error == std::errc() && end == digits.data() + digits.size() ? bits : 0;
}

// Any exception that is not the engine's own or exhausted memory ends the operation with
// Status::Failure: none may pass into the caller's pipeline.
template <class Step>
int guarded(Step&& step) {
    try {
        return statusOf(std::forward<Step>(step));
    } catch (...) {
        return Status::Failure;
    }
}

// Table entries are stored plane-major: entry(plane, index) reads planes[plane * entries + index].
// For a 256-entry table, plane 2 and index 5 read element 517. A plane or index outside the table
// gives 0.
template <class T>
void expandPlanes(PXIBandBuffer& strip, std::uint16_t indexBand, const PXIPixelLookupTable& table,
                  std::uint32_t columns, std::uint32_t rows) {
    const auto* planes = reinterpret_cast<const T*>(table.entries());
    const std::uint32_t entries = table.entryCount();
    const std::uint16_t tableBands = table.numBands();
    auto entry = [&](std::uint16_t plane, T index) -> T {
        if (plane >= tableBands || index >= entries)
            return T(0);
        return planes[std::size_t(plane) * entries + index];
    };
    // Every other band is filled from the raw indices first. The index band itself is rewritten
    // last, because rewriting it earlier would destroy the indices the other bands still read.
    for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
        if (band == indexBand)
            continue;
        const std::uint16_t plane = strip.sourceBandIndex(band);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const auto* in = reinterpret_cast<const T*>(strip.rowData(indexBand, r));
            auto* out = reinterpret_cast<T*>(strip.rowData(band, r));
            for (std::uint32_t c = 0; c < columns; ++c)
                out[c] = entry(plane, in[c]);
        }
    }
    const std::uint16_t plane = strip.sourceBandIndex(indexBand);
    for (std::uint32_t r = 0; r < rows; ++r) {
        auto* row = reinterpret_cast<T*>(strip.rowData(indexBand, r));
        for (std::uint32_t c = 0; c < columns; ++c)
            row[c] = entry(plane, row[c]);
    }
}

} // namespace

GDALImageReader::~GDALImageReader() = default;

void GDALImageReader::makePixel(PXIPixel& out, PXColorScheme scheme, std::uint16_t bands,
                                PXSampleType type) {
    // Built through assignment so a caller-provided PXIPixel can be reset to a new layout.
    out = PXIPixel(scheme, bands, type);
}

int GDALImageReader::initialize(const PXFilePath& file, bool useWorldFile) {
    if (const int status = PXIGeoImageReader::initialize(useWorldFile))
        return status;
    // Magnifications from 1/512 up to 1; decodeStrip rejects anything above 1.
    setMagnificationRange(kSmallestMagnification, 1.0);
    return guarded([&] {
        m_path = file;
        PXLocaleGuard locale;
        // The numeric locale is set to "C" while GDAL opens the dataset, so numbers it parses or
        // formats use a period as decimal point.
        if (const int status = locale.set(LC_NUMERIC, "C"))
            return status;
        gdalFirstUse();
        registerDriver();
        if (const int status = openDataset())
            return status;
        return finishInitialize();
    });
}

int GDALImageReader::openDataset() {
    // Captures GDAL errors raised while the dataset is opened.
    GdalErrorCapture capture;
    int refused = Status::Ok;
    m_dataset = openGdalRaster(m_path.ansiPath(), nullptr, &refused);
    // A not-a-regular-file refusal is returned as it is, before the generic failure below.
    if (Status::isNotRegularFile(refused))
        return refused;
    // A dataset with no bands is treated like one that did not open, and the path is added to the
    // status detail.
    if (!m_dataset || GDALGetRasterCount(m_dataset.get()) < 1) {
        m_dataset.reset();
        pushStatusDetail(Status::ReaderFileNotOpened);
        addStatusDetailPath(m_path);
        return Status::ReaderFileNotOpened;
    }
    GDALDatasetH dataset = m_dataset.get();
    const int bandCount = GDALGetRasterCount(dataset);
    setDimensions(std::uint32_t(GDALGetRasterXSize(dataset)),
                  std::uint32_t(GDALGetRasterYSize(dataset)));
    if (const int status = setDefaultGeoCoordinates(*this))
        return status;

    // The first band fixes the sample type every band must share and the starting colour scheme.
    GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
    PXColorScheme scheme = schemeOf(GDALGetRasterColorInterpretation(first));
    if (scheme == PXColorSchemeNone)
        return Status::GdalColorUnsupported;
    bool alpha = false;
    const GDALDataType gdalType = GDALGetRasterDataType(first);
    const PXSampleType type = sampleTypeOf(gdalType);
    if (type == PXSampleTypeNone) {
        pushStatusDetail(Status::GdalTypeUnsupported);
        (void)addStatusDetailText(GDALGetDataTypeName(gdalType));
        return Status::GdalTypeUnsupported;
    }
    // Bands 2 onward that differ from the first band's scheme make the image multispectral. An
    // alpha band anywhere among them only sets the alpha flag, and any band of another GDAL type
    // is refused.
    for (int b = 2; b <= bandCount; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        const PXColorScheme bandScheme = schemeOf(GDALGetRasterColorInterpretation(band));
        if (bandScheme == PXColorSchemeNone)
            return Status::GdalColorUnsupported;
        if (bandScheme == PXColorSchemeAlpha)
            alpha = true;
        else if (bandScheme != scheme)
            scheme = PXColorSchemeMultispectral;
        if (GDALGetRasterDataType(band) != gdalType)
            return Status::GdalBandTypesDiffer;
    }
    if (alpha)
        scheme |= PXColorSchemeAlpha;

    PXColorScheme layoutScheme = scheme;
    std::uint16_t layoutBands = std::uint16_t(bandCount);
    PXSampleType layoutType = type;
    m_expandPalette = false;
    // A palette must be a single band with a colour table. An identity table is shown as gray with
    // one band. Otherwise the bands become the table's colours and m_expandPalette makes
    // decodeStrip convert indices to colours.
    if (scheme == PXColorSchemePalette) {
        GDALColorTableH colors = GDALGetRasterColorTable(first);
        if (bandCount != 1 || !colors)
            return Status::GdalPaletteMissing;
        std::unique_ptr<PXIPixelLookupTable> table;
        bool identity = false;
        if (const int status = lookupTableOf(colors, table, identity))
            return status;
        if (identity) {
            layoutScheme = PXColorSchemeGray;
            layoutBands = 1;
        } else {
            m_expandPalette = true;
            layoutScheme = table->colorScheme();
            layoutBands = table->numBands();
        }
        // In both palette cases the output samples take the table's sample type rather than the
        // index band's.
        layoutType = table->sampleType();
        if (const int status = setPixelLookupTable(table.get()))
            return status;
    }
    // GDAL tells a PNG's transparent colour as no-data, masked per band or for all of them.
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    // The mask becomes an extra alpha band only for a PNG without its own alpha and without a
    // palette, whose first band reports a no-data mask. readBand serves it as the band just past
    // the file's last.
    m_maskAlpha = !alpha && scheme != PXColorSchemePalette && driver &&
                  std::string_view(GDALGetDriverShortName(driver)) == "PNG" &&
                  (GDALGetMaskFlags(first) & GMF_NODATA) != 0;
    if (m_maskAlpha) {
        layoutScheme |= PXColorSchemeAlpha;
        ++layoutBands;
    }
    PXIPixel layout;
    makePixel(layout, layoutScheme, layoutBands, layoutType);
    // A palette's bands hold its entries' colours, whatever the depth of its indices.
    if (scheme != PXColorSchemePalette)
        for (int b = 0; b < bandCount && b < layout.numBands(); ++b)
            if (const std::uint32_t bits = significantBits(GDALGetRasterBand(dataset, b + 1)))
                layout.sample(std::size_t(b)).setBits(bits);
    if (const int status = setPixelProps(layout))
        return status;

    PXIMetadataEditor editor(*m_metadata);
    if (const int status = editor.setInputName(m_path.utf8Path()))
        return status;
    // The size recorded is that of the file at m_path.
    if (const int status = editor.setInputFileSize(double(pathFileSize(m_path))))
        return status;
    return takeBandValues(layout);
}

int GDALImageReader::takeBandValues(const PXIPixel& layout) {
    PXIPixel minimum(layout), maximum(layout), noData(layout);
    bool anyRange = false, anyNoData = false;
    // At most as many bands as both the file and the layout have, so the added mask band gets no
    // range or no-data value.
    const int bands = std::min<int>(GDALGetRasterCount(m_dataset.get()), layout.numBands());
    for (int b = 0; b < bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(m_dataset.get(), b + 1);
        int found = 0;
        const double low = GDALGetRasterMinimum(band, &found);
        if (found) {
            minimum.sample(b).setValueFromDouble(low);
            anyRange = true;
        }
        const double high = GDALGetRasterMaximum(band, &found);
        if (found) {
            maximum.sample(b).setValueFromDouble(high);
            anyRange = true;
        }
        const double none = GDALGetRasterNoDataValue(band, &found);
        // A transparent colour shows as alpha, not as a fill.
        if (found && !m_maskAlpha && sampleTypeHolds(layout.sampleType(), none)) {
            noData.sample(b).setValueFromDouble(none);
            anyNoData = true;
        }
    }
    // The background is always cleared; GDAL supplies none here.
    if (const int status = setBackgroundPixel(nullptr))
        return status;
    // An expanded palette's no-data value is an index: its pixels show that entry's colour.
    if (m_expandPalette && anyNoData) {
        GDALRasterBandH indexBand = GDALGetRasterBand(m_dataset.get(), 1);
        int found = 0;
        // The index is read again from band 1 because noData above holds it in index form, not as
        // a colour.
        const double index = GDALGetRasterNoDataValue(indexBand, &found);
        const int bits = GDALGetDataTypeSizeBits(GDALGetRasterDataType(indexBand));
        const PXIPixelLookupTable* table = pixelLookupTable();
        // The index type's bit count gives the number of possible indices, 1 << bits, such as 256
        // for 8-bit indices. The bits < 64 test keeps that shift defined; otherwise no no-data
        // pixel is set.
        const std::optional<PXIPixel> expanded =
            table && bits > 0 && bits < 64
                ? paletteNoData(*table, index, table->numBands(), std::uint64_t(1) << bits, layout)
                : std::nullopt;
        if (const int status = setNoDataPixel(expanded ? &*expanded : nullptr))
            return status;
    } else if (const int status = setNoDataPixel(anyNoData ? &noData : nullptr)) {
        return status;
    }
    // The dynamic range is set only when depthOrClaimedRange accepts the layout and the values
    // found.
    if (depthOrClaimedRange(layout, anyRange, minimum, maximum))
        return setDynamicRange(minimum, maximum);
    return Status::Ok;
}

int GDALImageReader::finishInitialize() {
    PXLocaleGuard locale;
    if (const int status = locale.set(LC_NUMERIC, "C"))
        return status;
    double gt[6] = {};
    // Without a geotransform, the default coordinates set in openDataset stay until the world file
    // is read.
    if (m_dataset && GDALGetGeoTransform(m_dataset.get(), gt) == CE_None) {
        const char* wkt = GDALGetProjectionRef(m_dataset.get());
        // GDAL's origin is shifted by half the x and y resolutions, from the corner GDAL reports
        // to the centre of the upper-left pixel. An empty WKT string is passed as null.
        const PXIGeoCoordinates geo(gt[0] + 0.5 * gt[1], gt[3] + 0.5 * gt[5], gt[1], gt[5], gt[2],
                                    gt[4], wkt && *wkt ? wkt : nullptr);
        if (const int status = setGeoCoordinates(geo))
            return status;
    }
    bool found = false;
    // The sibling world file is read after the dataset's own coordinates are set, in both the
    // geotransform and no-geotransform cases.
    return readSiblingWorldFile(m_path, found, true);
}

// One axis of a strip's read at magnification m: output sample r (counted in the scene's image at
// that magnification) stands for the file's block [r / m, (r + 1) / m). Outputs whose block lies
// wholly in the file are read as one window that GDAL decimates at exactly 1 / m; at most one last
// output, whose block the file's edge cuts, takes the file's sample under its centre (or the last
// one). The mapping depends on r alone, so a scene gives the same samples whatever its strips.
struct GdalAxisPart {
    int source = 0;      // first file sample
    int sourceCount = 0; // file samples read
    int output = 0;      // first output, from the strip's start
    int outputCount = 0; // outputs written
};

namespace {

struct Axis {
    GdalAxisPart parts[2];
    int count = 0;
};

// whole counts outputs whose block lies entirely inside the file. Example: a file 1001 samples
// wide at m = 0.5 gives whole = 500. For first = 490 and outputs = 11, the interior part reads
// file samples 980 to 999 into outputs 0 to 9. Output 10 has its centre at 1001, which is clamped
// to 1000, so it reads that one sample.
Axis axisOf(std::int64_t first, std::int64_t outputs, double m, std::int64_t fileSize) {
    Axis axis;
    const auto whole = std::int64_t(std::floor(double(fileSize) * m));
    const std::int64_t interiorEnd = std::min(first + outputs, whole);
    if (interiorEnd > first) {
        const auto start = std::int64_t(std::floor(double(first) / m));
        const auto end = std::min(fileSize, std::int64_t(std::floor(double(interiorEnd) / m)));
        axis.parts[axis.count++] = {int(start), int(end - start), 0, int(interiorEnd - first)};
    }
    // An axis holds at most two parts, so the loop stops after one edge output; a negative source
    // also stops it.
    for (std::int64_t r = std::max(first, whole); r < first + outputs; ++r) {
        const auto centre = std::int64_t(std::floor((double(r) + 0.5) / m));
        const std::int64_t source = std::min(centre, fileSize - 1);
        if (source < 0 || axis.count == 2)
            break;
        axis.parts[axis.count++] = {int(source), 1, int(r - first), 1};
    }
    return axis;
}

} // namespace

int GDALImageReader::decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) {
    if (!m_dataset)
        return Status::GdalReadFailed;
    return guarded([&] {
        const double m = stripScene.magnification();
        const std::int64_t x = stripScene.leftColumn(), y = stripScene.topRow();
        const std::int64_t w = stripScene.numColumns(), h = stripScene.numRows();
        // The magnification must lie in (0, 1], the origin must not be negative, and the strip
        // must be non-empty and fit the buffer. Anything else fails before GDAL is touched.
        if (!(m > 0 && m <= 1) || x < 0 || y < 0 || w <= 0 || h <= 0 ||
            w > std::int64_t(strip.width()) || h > std::int64_t(strip.height()))
            return Status::GdalReadFailed;
        const Axis columns = axisOf(x, w, m, GDALGetRasterXSize(m_dataset.get()));
        const Axis rows = axisOf(y, h, m, GDALGetRasterYSize(m_dataset.get()));
        // A strip entirely past the file's edge on either axis produces no parts and is refused.
        if (columns.count == 0 || rows.count == 0)
            return Status::GdalReadFailed;

        PXLocaleGuard locale;
        if (const int status = locale.set(LC_NUMERIC, "C"))
            return status;
        // Set to the first requested band when a palette is expanded; every later band is skipped
        // here and filled by expandPalette from the indices.
        int indexBand = -1;
        for (std::uint16_t band = 0; band < strip.bandCount(); ++band) {
            int fileBand = strip.sourceBandIndex(band);
            // The file has one band of indexes, however many colours each stands for.
            if (m_expandPalette) {
                if (indexBand >= 0)
                    continue;
                indexBand = band;
                fileBand = 0;
            }
            // Each band is read as up to four windows: interior and edge parts crossed on both
            // axes.
            for (int r = 0; r < rows.count; ++r) {
                for (int c = 0; c < columns.count; ++c) {
                    if (const int status =
                            readBand(strip, band, fileBand, columns.parts[c], rows.parts[r]))
                        return status;
                }
            }
        }
        // Runs only after all reads succeeded, with the strip's own column and row counts.
        if (indexBand >= 0)
            expandPalette(strip, std::uint16_t(indexBand), std::uint32_t(w), std::uint32_t(h));
        return Status::Ok;
    });
}

int GDALImageReader::readBand(PXIBandBuffer& strip, std::uint16_t band, int fileBand,
                              const GdalAxisPart& columns, const GdalAxisPart& rows) {
    const GDALDataType type = gdalTypeOf(strip.pixelProps().sample(band).sampleType());
    if (type == GDT_Unknown)
        return Status::GdalTypeUnsupported;
    const int fileBands = GDALGetRasterCount(m_dataset.get());
    // The added alpha band is the one numbered just past the file's last. It is read from band 1's
    // mask, and any other out-of-range band fails.
    const bool mask = m_maskAlpha && fileBand == fileBands;
    GDALRasterBandH source = fileBand >= 0 && fileBand < fileBands
                                 ? GDALGetRasterBand(m_dataset.get(), fileBand + 1)
                             : mask ? GDALGetMaskBand(GDALGetRasterBand(m_dataset.get(), 1))
                                    : nullptr;
    GdalErrorCapture capture;
    // The output address moves to the part's first row and column. Rows are spaced by rowStride
    // samples of this band's width.
    const GSpacing bytes = strip.sampleBytes(band);
    std::uint8_t* out = strip.rowData(band, std::uint32_t(rows.output)) + columns.output * bytes;
    const CPLErr result =
        source ? GDALRasterIOEx(source, GF_Read, columns.source, rows.source, columns.sourceCount,
                                rows.sourceCount, out, columns.outputCount, rows.outputCount, type,
                                bytes, bytes * GSpacing(strip.rowStride()), nullptr)
               : CE_Failure;
    // A read succeeds only when GDAL returns CE_None and the capture saw no error.
    if (result == CE_None && !capture.failed()) {
        // The mask is 0 or 255 whatever the bands' type: opaque is the type's maximum.
        if (mask && type == GDT_UInt16)
            for (int r = 0; r < rows.outputCount; ++r) {
                auto* row = reinterpret_cast<std::uint16_t*>(
                    strip.rowData(band, std::uint32_t(rows.output + r)) + columns.output * bytes);
                for (int c = 0; c < columns.outputCount; ++c)
                    row[c] = std::uint16_t(row[c] * 257);
            }
        return Status::Ok;
    }
    // Every failure, including a missing source band, pushes the same detail with GDAL's captured
    // error number.
    pushStatusDetail(Status::GdalReadFailed);
    (void)addStatusDetailText("Failure");
    (void)addStatusDetailText(std::to_string(capture.errorNumber()).c_str());
    (void)addStatusDetailText("internal error");
    return Status::GdalReadFailed;
}

void GDALImageReader::expandPalette(PXIBandBuffer& strip, std::uint16_t indexBand,
                                    std::uint32_t columns, std::uint32_t rows) {
    const PXIPixelLookupTable* table = pixelLookupTable();
    if (!table)
        return;
    // A 16-bit table is expanded as 16-bit samples; a table of any other type is treated as 8-bit.
    if (table->sampleType() == PXSampleTypeUInt16)
        expandPlanes<std::uint16_t>(strip, indexBand, *table, columns, rows);
    else
        expandPlanes<std::uint8_t>(strip, indexBand, *table, columns, rows);
}

} // namespace Parvix
