#include "formats/png/GdalLibrary.h"
#include "formats/png/GdalLibrary_internal.h"

#include "core/PXStatus.h"
#include "image/georef/PXProjFileGuard.h"
#include "platform/files/ReadableFile.h"
#include "support/path/PXFileSystem.h"
#include "support/util/PXShownText.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace Parvix {
namespace {

constexpr GIntBig kCacheBytes = 50000000;

// The test hook of setBeforeGdalOpenHook.
std::atomic<void (*)()> g_beforeGdalOpen{nullptr};

// GDAL's warnings and failures reach the reader that made the call (GdalErrorCapture), which
// tells a failure once, as a status in the project's words; printed too, a damaged file would add
// a line of the library's for each of its rows. Only the debug messages are printed, which GDAL
// sends when the user turns its CPL_DEBUG option on, with the file's names and texts in them
// shown as a terminal may show them.
void CPL_STDCALL printMessage(CPLErr errorClass, CPLErrorNum number, const char* message) {
    if (errorClass != CE_Debug)
        return;
    try {
        std::fprintf(stderr, "GDAL: DEBUG: %s [%d]\n", shownText(message ? message : "").c_str(),
                     int(number));
    } catch (...) {
        // Out of memory, the debug message is left out: nothing may leave the library's callback.
    }
}

} // namespace

void gdalFirstUse() {
    static std::once_flag once;
    std::call_once(once, [] {
        guardProjFiles();
        CPLSetErrorHandler(printMessage);
        GDALSetCacheMax64(kCacheBytes);
    });
}

GdalErrorCapture::GdalErrorCapture() {
    CPLPushErrorHandlerEx(record, this);
}

GdalErrorCapture::~GdalErrorCapture() {
    CPLPopErrorHandler();
}

void CPL_STDCALL GdalErrorCapture::record(CPLErr errorClass, CPLErrorNum number,
                                          const char* message) noexcept {
    printMessage(errorClass, number, message);
    if (errorClass < CE_Failure)
        return;
    auto* self = static_cast<GdalErrorCapture*>(CPLGetErrorHandlerUserData());
    if (!self)
        return;
    self->m_failed = true;
    self->m_errorNumber = int(number);
    try {
        self->m_message = message ? message : "";
    } catch (...) {
        // The failure itself is recorded; only its text is lost.
    }
}

GdalDataset openGdalRaster(const char* path, const char* const* drivers, int* refused) {
    platform::ReadRefusal why;
    const platform::FileDescriptor fd = platform::openForReading(path, why);
    if (refused)
        *refused = fd ? Status::Ok : readRefusalStatus(why);
    if (!fd)
        return GdalDataset();
    // GDAL takes no descriptor, only a name: the one that leads to the file looked at here.
    const std::string name = platform::nameOfOpenFile(fd, path);
    if (void (*hook)() = g_beforeGdalOpen.load())
        hook();
    // The file itself is its only sibling: an empty list would read as "not known".
    const char* const siblings[] = {CPLGetFilename(name.c_str()), nullptr};
    return GdalDataset(
        GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, siblings));
}

void setBeforeGdalOpenHook(void (*hook)()) {
    g_beforeGdalOpen.store(hook);
}

GDALDataType gdalTypeOf(PXSampleType type) {
    switch (type) {
    case PXSampleTypeUInt8:
        return GDT_Byte;
    case PXSampleTypeUInt16:
        return GDT_UInt16;
    case PXSampleTypeSInt16:
        return GDT_Int16;
    case PXSampleTypeFloat32:
        return GDT_Float32;
    default:
        return GDT_Unknown;
    }
}

PXSampleType sampleTypeOf(GDALDataType type) {
    switch (type) {
    case GDT_Byte:
        return PXSampleTypeUInt8;
    case GDT_UInt16:
        return PXSampleTypeUInt16;
    case GDT_Int16:
        return PXSampleTypeSInt16;
    case GDT_Float32:
        return PXSampleTypeFloat32;
    default:
        return PXSampleTypeNone;
    }
}

} // namespace Parvix
