#pragma once

#include "image/pixel/PXSampleType.h"

#include <gdal.h>

#include <memory>
#include <string>

namespace Parvix {

// GDAL's process-wide settings, made once however many threads open readers at the same time:
// PROJ kept to its data folders (guardProjFiles), the message handler (which prints only GDAL's
// debug messages, and so keeps its default handler from printing the rest) and the block cache
// size.
void gdalFirstUse();

// GDAL's messages of the calling thread while it lives are recorded here instead of going to the
// process-wide handler (which prints the debug ones here too), so a failure reaches the reader
// that made the call rather than some global record. GDAL's handlers are per thread, so readers
// on other threads are not affected.
class GdalErrorCapture {
public:
    GdalErrorCapture();
    ~GdalErrorCapture();
    GdalErrorCapture(const GdalErrorCapture&) = delete;
    GdalErrorCapture& operator=(const GdalErrorCapture&) = delete;

    bool failed() const { return m_failed; }
    int errorNumber() const { return m_errorNumber; }
    const std::string& message() const { return m_message; }

private:
    static void CPL_STDCALL record(CPLErr errorClass, CPLErrorNum number,
                                   const char* message) noexcept;

    bool m_failed = false;
    int m_errorNumber = 0;
    std::string m_message;
};

struct GdalDatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using GdalDataset = std::unique_ptr<void, GdalDatasetCloser>;

// Opens the file read-only as a raster through one of `drivers` (null-terminated; null for any
// registered), telling GDAL that nothing lies beside it. GDAL would otherwise read the files
// next to it that its drivers look for (an .aux.xml, whose coordinate system it imports and which
// may name a file for the projection library to open; overviews, masks, world files): the readers
// here use none of them, and read a world file themselves. GDAL opens files only by name, so
// the file is first opened as every file read is (platform::openForReading), and GDAL is handed
// the name of that open file (platform::nameOfOpenFile), not `path`: what is no regular file is
// not handed to GDAL, which would wait on a FIFO, nor is what takes the file's place meanwhile.
// `refused` (when given) gets what stands there (Status::FileIsFifo, say), else 0.
GdalDataset openGdalRaster(const char* path, const char* const* drivers, int* refused = nullptr);

// GDT_Unknown for a sample type GDAL's readers here do not deliver.
GDALDataType gdalTypeOf(PXSampleType type);
// PXSampleTypeNone for a GDAL type without a counterpart.
PXSampleType sampleTypeOf(GDALDataType type);

} // namespace Parvix
