#include "host/SnapshotFile.h"

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "formats/writers/WriterOutput.h"
#include "platform/files/ReplacementFile.h"
#include "platform/memory/AddressRoom.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"

#include <cerrno>
#include <cstring>

namespace Parvix::host {

namespace {

// The words of a failure that left `error` in errno, else those of its status.
std::string failureWords(int error, int status) {
    return error != 0 ? std::string(std::strerror(error)) : statusWords(status);
}

} // namespace

bool SnapshotOutput::put(const void* data, std::size_t count) {
    errno = 0;
    if (writeWhole(stream, data, count))
        return true;
    error = errno;
    return false;
}

std::string replaceSnapshotFile(const std::string& path,
                                const std::function<SnapshotEncoded(SnapshotOutput&)>& write) {
    const PXFilePath target(path.c_str(), PXPathUtf8);
    PXAtomicFileReplace replacement;
    if (const int status = replacement.begin(target)) {
        // What stands in the file's place, when that refused it.
        if (std::string why = platform::unwritableFileReason(path); !why.empty())
            return why;
        return failureWords(replacement.systemError(), status);
    }
    SnapshotOutput output{*replacement.stream()};
    switch (write(output)) {
    case SnapshotEncoded::Whole:
        break;
    case SnapshotEncoded::OutOfMemory:
        return statusText(Status::NoMemory);
    case SnapshotEncoded::Failed:
        return failureWords(output.error, Status::Failure);
    }
    errno = 0;
    if (const int status = replacement.commit())
        return failureWords(replacement.systemError() ? replacement.systemError() : errno, status);
    return {};
}

std::string writeSnapshotPng(cairo_surface_t* surface, const std::string& path) {
    return replaceSnapshotFile(path, [surface](SnapshotOutput& output) {
        const auto toOutput = [](void* closure, const unsigned char* data, unsigned int length) {
            return static_cast<SnapshotOutput*>(closure)->put(data, length)
                       ? CAIRO_STATUS_SUCCESS
                       : CAIRO_STATUS_WRITE_ERROR;
        };
        const cairo_status_t status = cairo_surface_write_to_png_stream(surface, toOutput, &output);
        if (status == CAIRO_STATUS_SUCCESS)
            return SnapshotEncoded::Whole;
        if (status == CAIRO_STATUS_NO_MEMORY)
            return SnapshotEncoded::OutOfMemory;
        // libpng and zlib tell an allocation that failed as a PNG error: one that wrote nothing
        // amiss where the encoder's memory (zlib's window and hash, a few rows, the rows' table)
        // cannot be had twice over is memory's.
        const double encoder = 512.0 * 1024 +
                               3.0 * double(cairo_image_surface_get_stride(surface)) +
                               double(cairo_image_surface_get_height(surface)) * sizeof(void*);
        if (status != CAIRO_STATUS_WRITE_ERROR && output.error == 0 &&
            !platform::addressRoomFor(2 * encoder))
            return SnapshotEncoded::OutOfMemory;
        return SnapshotEncoded::Failed;
    });
}

std::string cairoFailureWords(cairo_status_t status) {
    return status == CAIRO_STATUS_NO_MEMORY ? statusText(Status::NoMemory)
                                            : cairo_status_to_string(status);
}

} // namespace Parvix::host
