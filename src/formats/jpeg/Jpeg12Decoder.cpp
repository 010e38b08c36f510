/*
 * Decodes 12-bit JPEG through GDAL's JPEG driver. `open` registers the driver once and opens the
 * file. It rejects the file unless every band is UInt16, then records the size and component
 * count. `read` copies a row and column window of each band into a strip, then clamps and
 * optionally inverts every row. `open` probes the file's colour space, and a CMYK file is reopened
 * with GDAL's RGB conversion switched off for this thread. `read` switches it off again for its
 * own duration. `read` fails until an `open` has succeeded.
 */
#include "formats/jpeg/Jpeg12Decoder_internal.h"

#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"

#include <cpl_conv.h>
#include <gdal_frmts.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace Parvix {
namespace {

// `std::call_once` keeps concurrent first opens from registering the driver twice.
void registerJpegDriver() {
    static std::once_flag once;
    std::call_once(once, [] { GDALRegister_JPEG(); });
}

// CMYK stays CMYK: by default GDAL would turn it into RGB. Only for CMYK files: set for others,
// GDAL would deliver YCbCr instead of RGB.
class KeepCmyk {
public:
    explicit KeepCmyk(bool cmyk) : m_set(cmyk) {
        if (m_set)
            CPLSetThreadLocalConfigOption("GDAL_JPEG_TO_RGB", "NO");
    }
    // `m_set` keeps a non-CMYK instance from clearing a value someone else set on this thread;
    // passing null removes the thread-local override.
    ~KeepCmyk() {
        if (m_set)
            CPLSetThreadLocalConfigOption("GDAL_JPEG_TO_RGB", nullptr);
    }
    KeepCmyk(const KeepCmyk&) = delete;
    KeepCmyk& operator=(const KeepCmyk&) = delete;

private:
    bool m_set;
};

GdalDataset openJpeg(const char* path) {
    // Only the JPEG driver may claim the file, so no other driver answers for it.
    static const char* const kDrivers[] = {"JPEG", nullptr};
    return openGdalRaster(path, kDrivers);
}

bool isCmyk(GDALDatasetH dataset) {
    const char* space = GDALGetMetadataItem(dataset, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE");
    return space && std::string_view(space) == "CMYK";
}

} // namespace

// Example: 5000 becomes 4095 (then 0 when inverted); 100 inverted becomes 3995.
void finishTwelveBitRow(std::uint16_t* row, std::uint32_t count, bool invert) {
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::uint16_t value = std::min(row[c], kJpeg12Max);
        row[c] = invert ? std::uint16_t(kJpeg12Max - value) : value;
    }
}

int Jpeg12Decoder::open(const char* path) {
    // Clears first, so a failed open leaves `read` returning `JpegDecodeFailed`.
    m_dataset.reset();
    gdalFirstUse();
    registerJpegDriver();
    // One capture spans both opens: a GDAL error in either fails the open even if a dataset came
    // back.
    GdalErrorCapture capture;
    GdalDataset dataset = openJpeg(path);
    if (!dataset || capture.failed())
        return Status::JpegDecodeFailed;
    m_cmyk = isCmyk(dataset.get());
    if (m_cmyk) {
        // The probe was opened without the option; it is closed and reopened with it set, and
        // `keepCmyk` lifts the option at the end of this block.
        dataset.reset();
        KeepCmyk keepCmyk(true);
        dataset = openJpeg(path);
        if (!dataset || capture.failed())
            return Status::JpegDecodeFailed;
    }
    const int count = GDALGetRasterCount(dataset.get());
    if (count < 1)
        return Status::JpegDecodeFailed;
    // GDAL bands are 1-based; a band that is not UInt16 means the file did not decode as 12-bit.
    for (int band = 1; band <= count; ++band) {
        if (GDALGetRasterDataType(GDALGetRasterBand(dataset.get(), band)) != GDT_UInt16)
            return Status::JpegDecodeFailed;
    }
    m_width = std::uint32_t(GDALGetRasterXSize(dataset.get()));
    m_height = std::uint32_t(GDALGetRasterYSize(dataset.get()));
    m_components = count;
    m_dataset = std::move(dataset);
    return Status::Ok;
}

int Jpeg12Decoder::read(PXIBandBuffer& strip, std::uint32_t firstRow, std::uint32_t rows,
                        std::uint32_t firstColumn, std::uint32_t columns, bool invert) {
    if (!m_dataset)
        return Status::JpegDecodeFailed;
    GdalErrorCapture capture;
    KeepCmyk keepCmyk(m_cmyk);
    // Strip bands beyond the file's components are left untouched.
    const auto bands = std::min<int>(m_components, strip.bandCount());
    for (int band = 0; band < bands; ++band) {
        // Byte distance between rows of a band, with 2-byte pixel spacing; for example, a row
        // stride of 512 gives 1024.
        const GSpacing line = GSpacing(strip.rowStride()) * 2;
        // Buffer size equals window size, so GDAL copies without resampling.
        const CPLErr result = GDALRasterIOEx(GDALGetRasterBand(m_dataset.get(), band + 1), GF_Read,
                                             int(firstColumn), int(firstRow), int(columns),
                                             int(rows), strip.bandData(std::uint16_t(band)),
                                             int(columns), int(rows), GDT_UInt16, 2, line, nullptr);
        if (result != CE_None || capture.failed())
            return Status::JpegDecodeFailed;
        for (std::uint32_t r = 0; r < rows; ++r) {
            auto* row = reinterpret_cast<std::uint16_t*>(strip.rowData(std::uint16_t(band), r));
            finishTwelveBitRow(row, columns, invert);
        }
    }
    return Status::Ok;
}

} // namespace Parvix
