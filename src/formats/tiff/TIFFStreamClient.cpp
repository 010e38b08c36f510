/*
 * Adapts a PXIOStreamInf to libtiff's table of client procedures. The thandle_t that libtiff
 * passes back is the stream pointer given to TIFFClientOpenExt. read works in chunks that the
 * stream's 32-bit count can carry, seek translates whence and reports the new position, and close
 * acts only on an open stream. write, map and unmap do nothing: write reports zero bytes and map
 * reports no mapping.
 */
#include "formats/tiff/TIFFStreamClient.h"

#include "support/stream/PXIOStreamInf.h"
#include "support/stream/PXStreamOperations.h"

#include <cstdint>
#include <limits>

namespace Parvix::tiffclient {
namespace {

PXIOStreamInf& streamOf(thandle_t handle) {
    return *static_cast<PXIOStreamInf*>(handle);
}

} // namespace

tmsize_t read(thandle_t handle, void* buffer, tmsize_t count) {
    if (count <= 0)
        return 0;
    // The stream moves at most 4 GiB - 1 per call; libtiff asks for no more than one block.
    auto* out = static_cast<std::uint8_t*>(buffer);
    tmsize_t done = 0;
    while (done < count) {
        const auto part = std::uint32_t(
            std::min<tmsize_t>(count - done, std::numeric_limits<std::uint32_t>::max()));
        const std::uint32_t got = streamOf(handle).read(out + done, part);
        done += tmsize_t(got);
        // A short read ends the loop, and the bytes obtained so far are returned.
        if (got < part)
            break;
    }
    return done;
}

tmsize_t write(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    int origin = PXSeekBegin;
    if (whence == SEEK_CUR)
        origin = PXSeekCurrent;
    else if (whence == SEEK_END)
        origin = PXSeekEnd;
    // libtiff passes negative relative offsets through its unsigned offset type.
    if (streamOf(handle).seek(std::int64_t(offset), origin) != 0)
        return toff_t(-1);
    return toff_t(streamOf(handle).tell());
}

int close(thandle_t handle) {
    PXIOStreamInf& stream = streamOf(handle);
    // Closing a stream that is already closed reports success, so this may follow the reader
    // having closed the stream itself.
    if (!stream.isOpened())
        return 0;
    return stream.close() == 0 ? 0 : -1;
}

toff_t size(thandle_t handle) {
    return toff_t(streamSize(streamOf(handle)));
}

int map(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap(thandle_t, void*, toff_t) {}

} // namespace Parvix::tiffclient
