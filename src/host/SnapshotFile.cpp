#include "host/SnapshotFile.h"

#include "core/PXStatus.h"
#include "formats/writers/WriterOutput.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"

namespace Parvix::host {

int replaceSnapshotFile(const std::string& path, const std::function<bool(PXIOStreamInf&)>& write) {
    const PXFilePath target(path.c_str(), PXPathUtf8);
    PXAtomicFileReplace replacement;
    if (const int status = replacement.begin(target))
        return status;
    if (!write(*replacement.stream()))
        return outputFailure(*replacement.stream());
    return replacement.commit();
}

int writeSnapshotPng(cairo_surface_t* surface, const std::string& path) {
    return replaceSnapshotFile(path, [surface](PXIOStreamInf& stream) {
        const auto toStream = [](void* closure, const unsigned char* data, unsigned int length) {
            return writeWholeTo(closure, data, length) ? CAIRO_STATUS_SUCCESS
                                                       : CAIRO_STATUS_WRITE_ERROR;
        };
        return cairo_surface_write_to_png_stream(surface, toStream, &stream) ==
               CAIRO_STATUS_SUCCESS;
    });
}

} // namespace Parvix::host
